/*
 * Busy panel shown over another window while the filtered list is built: StartAnimation plays the
 * scan animation and disables OK, and StopAnimation halts it, clears the step text and re-enables
 * OK. The panel is frameless, so the press, move and release handlers let it be dragged by an 800
 * x 30 strip at its top-left, sharing the g_bWindowDragging flag with the window chrome.
 */
#include "results/FileMask.h"

#include "ui/DialogPlacement.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>

namespace {
// The panel's drag strip is 800 x 30 pixels whatever the screen factor.
bool InStrip(const QPoint &point)
{
    return point.x() >= 0 && point.x() < 800 && point.y() >= 0 && point.y() < 30;
}
} // namespace

FileMask::FileMask(QWidget *window)
    : QDialog(nullptr)
{
    setupUi(this);
    // Frameless, so there is no title bar to drag; the mouse handlers stand in for it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Not its parent, but the window it stands over.
    KeepOverOwner(this, window);
    QFont font(QStringLiteral("Segoe UI Semibold 8"), 9);
    CenterTitleLabel->setFont(font);
    CenterTitleLabel->setAlignment(Qt::AlignCenter);
    CenterTitleLabel->setText(tr("Deleted List"));
    // The window manager shows the heading the mask draws.
    setWindowTitle(CenterTitleLabel->text());
    QPalette palette = CenterTitleLabel->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    CenterTitleLabel->setPalette(palette);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; height: 15px; background: white;"
        "padding: 0px;}QProgressBar::chunk:horizontal{background-color: rgb(1,169,26);margin-right: 0px;"
        "width: 1px}"));
    OkButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: "
                       "url(:/images/Resources/img_MediumButton.png)}QPushButton:hover { border-image: "
                       "url(:/images/Resources/img_MediumButton.png)}QPushButton:pressed { border-image: "
                       "url(:/images/Resources/img_MediumButton.png);}"));
    // OK closes the panel as accepted, and it can only be clicked once StopAnimation has run.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

FileMask::~FileMask()
{
    delete m_pMovie;
}

void FileMask::StartAnimation()
{
    // A second StartAnimation replaces the running movie instead of adding another.
    if (m_pMovie) {
        m_pMovie->stop();
        delete m_pMovie;
    }
    m_pMovie = new QMovie(QStringLiteral(":/images/img_Scan.gif"));
    MovieLabel->setMovie(m_pMovie);
    m_pMovie->start();
    OkButton->setEnabled(false);
}

void FileMask::StopAnimation()
{
    // The movie is kept until the next StartAnimation or the destructor deletes it.
    if (m_pMovie)
        m_pMovie->stop();
    SearchLabel->clear();
    MovieLabel->clear();
    OkButton->setEnabled(true);
}

void FileMask::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    const QPoint local = event->position().toPoint();
    // Offset example: a press at global (500, 300) with the frame at (420, 280) stores (80, 20),
    // and each move then puts the frame at the cursor minus (80, 20).
    if (event->button() == Qt::LeftButton && InStrip(local)) {
        g_bWindowDragging = 1;
        const QPoint global = event->globalPosition().toPoint();
        m_drag = {global.x() - frameGeometry().x(), global.y() - frameGeometry().y()};
    }
}

void FileMask::mouseMoveEvent(QMouseEvent *event)
{
    if (g_bWindowDragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint global = event->globalPosition().toPoint();
        move(global.x() - m_drag.x, global.y() - m_drag.y);
    }
    QDialog::mouseMoveEvent(event);
}

void FileMask::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    if (event->button() == Qt::LeftButton && InStrip(local) && !g_bWindowDragging)
        m_drag = {local.x(), local.y()};
    g_bWindowDragging = 0;
    QDialog::mouseReleaseEvent(event);
}

void FileMask::keyPressEvent(QKeyEvent *event)
{
    // QDialog::keyPressEvent is never called, so Escape does not reject the panel and Enter does
    // not press OK; Escape is ignored and every other key is consumed.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
