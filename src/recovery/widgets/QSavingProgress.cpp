#include "recovery/widgets/QSavingProgress.h"

#include "media/GlobalApp.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/DialogPlacement.h"

#include <QKeyEvent>
#include <QPalette>

namespace {

// Moves `widget` to its form position times the factor and gives it the size that reaches its
// form far edges times the factor. Widgets that touch in the form still touch, and the title strip
// still meets the frame's edge: truncating each size on its own leaves a one-pixel gap between
// neighbours at some factors (1.25).
void ScaleEdges(QWidget *widget, float factor)
{
    const QRect g = widget->geometry();
    const int left = Scaled(g.x(), factor);
    const int top = Scaled(g.y(), factor);
    const int right = Scaled(g.x() + g.width(), factor);
    const int bottom = Scaled(g.y() + g.height(), factor);
    widget->setFixedSize(right - left, bottom - top);
    widget->move(left, top);
}

} // namespace

QSavingProgress::QSavingProgress(QWidget *parent)
    : QDialog(parent)
{
    InitPictureResources();
    setupUi(this);

    const float f = ScreenFactor();
    setFixedSize(Scaled(435, f), Scaled(176, f));
    for (QWidget *widget : std::initializer_list<QWidget *>{
             frame, CenterLabel, CenterTitleLabel, label_2, label_3, label_4, prgBarMain, prgBarTemp, prgMsg1,
             prgMsg2, prgMsg3, stopBtn, PixmapLabel})
        ScaleEdges(widget, f);

    if (!PictureSetFolder(f).isEmpty()) {
        const QPixmap logo(SetPicture(f, QStringLiteral("img_ProgressLogo")));
        label_4->setPixmap(logo);
        PixmapLabel->setPixmap(logo);
        const QPixmap blank(SetPicture(f, QStringLiteral("img_BlankWithLine")));
        for (QLabel *label : {label_2, label_3, CenterLabel})
            label->setPixmap(blank);
    }

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setMouseTracking(true);

    stopBtn->setStyleSheet(PictureButtonSheet(f, QStringLiteral("img_SavingStop"), QStringLiteral("img_SavingStop"),
                                              QStringLiteral("img_SavingStopPressed")));
    stopBtn->setIconSize(QSize(Scaled(25, f), Scaled(25, f)));

    for (QTextEdit *box : {prgMsg1, prgMsg2, prgMsg3})
        box->viewport()->setAutoFillBackground(false);

    const QString barStyle = QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; background: white;padding: 0px;}"
        "QProgressBar::chunk:horizontal{background-color: rgb(1,169,26);margin-right: 0px;width: 1px}");
    prgBarMain->setStyleSheet(barStyle);
    prgBarTemp->setStyleSheet(barStyle);

    connect(stopBtn, &QPushButton::clicked, this, &QSavingProgress::OnStopSaving);

    QFont title(QStringLiteral("Segoe UI Semibold 8"));
    title.setPointSize(9);
    CenterTitleLabel->setFont(title);
    CenterTitleLabel->setAlignment(Qt::AlignCenter);
    CenterTitleLabel->setText(tr("Recovering Data"));
    // The window manager shows the heading the dialog draws.
    setWindowTitle(CenterTitleLabel->text());
    QPalette palette = CenterTitleLabel->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    CenterTitleLabel->setPalette(palette);
}

void QSavingProgress::OnStopSaving()
{
    // The answer counts for the save running now, and only while it runs.
    const uint64_t run = theApp.OpenRun();
    ExtendedMessageDlg question;
    m_pStopQuestion = &question;
    WriteHeadedMessage(question.textEdit, tr("Recovery cannot be resumed from the current stage."),
                       tr("Do you wish to abort the recovery?"));
    const float f = ScreenFactor();
    const bool pictures = !PictureSetFolder(f).isEmpty();
    question.YesButton->setStyleSheet(pictures ? MediumButtonStyle(f) : QString());
    question.NoButton->setStyleSheet(pictures ? MediumButtonActiveStyle(f) : QString());
    question.YesButton->show();
    question.NoButton->show();
    question.ProceedButton->hide();
    question.CancelButton->hide();
    // The save goes on while the question is open; the worker stops at its next look at the flag.
    const int answer = question.exec();
    m_pStopQuestion = nullptr;
    if (answer == QDialog::Accepted && question.YesButton->isChecked())
        theApp.RaiseStop(run);
}

void QSavingProgress::CloseStopQuestion()
{
    if (m_pStopQuestion)
        m_pStopQuestion->done(QDialog::Rejected);
}

void QSavingProgress::mousePressEvent(QMouseEvent *event)
{
    ChromeMousePress(this, event, m_drag);
    QDialog::mousePressEvent(event);
}

void QSavingProgress::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_drag);
}

void QSavingProgress::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_drag);
}

void QSavingProgress::keyPressEvent(QKeyEvent *event)
{
    // No key closes the dialog; the Stop button's shortcut still reaches it.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
