/*
 * Builds the pieces that the source-choosing pages share: form fonts, the white bottom frame,
 * scaled Refresh and Advanced Settings icons, the refreshing notice and the grid layout of the
 * drive area. Two small helpers tell whether a tree row is the selected source and pass Escape on
 * to the window below.
 */
#include "ui/DriveSelection.h"

#include "media/DriveEntry.h"
#include "ui/WindowChrome.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>

QFont FormFont(const char *family, int pt, bool bold)
{
    QFont f{QLatin1String(family), pt};
    f.setBold(bold);
    return f;
}

QFrame *FormBottomFrame(QWidget *parent)
{
    // These are form coordinates, before any scaling or layout moves the frame.
    auto *frame = FormWidget<QFrame>(parent, "BottomFrame", 0, 509, 848, 52);
    frame->setFrameShape(QFrame::NoFrame);
    QPalette bp = frame->palette();
    bp.setColor(QPalette::Window, Qt::white);
    frame->setPalette(bp);
    // Without auto-fill the white Window colour of the palette would not be painted behind the
    // frame.
    frame->setAutoFillBackground(true);
    return frame;
}

void ScaleDriveButtonIcons(QPushButton *refresh, QPushButton *advanced, float factor)
{
    advanced->setIconSize(QSize(Scaled(20, factor), Scaled(20, factor)));
    refresh->setIconSize(QSize(Scaled(16, factor), Scaled(16, factor)));
    // The sizes always apply, but the icons are replaced only when the factor has a picture set;
    // otherwise the buttons keep the icons they already have.
    if (!PictureSetFolder(factor).isEmpty()) {
        advanced->setIcon(QIcon(SetPicture(factor, QStringLiteral("img_AdvancedSettings"))));
        refresh->setIcon(QIcon(SetPicture(factor, QStringLiteral("RefreshDrive"))));
    }
}

RefreshingNotice::RefreshingNotice(QWidget *parent)
    : QWidget(parent)
{
    const float f = ScreenFactor();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_picture = new QLabel(this);
    m_picture->setFixedSize(Scaled(35, f), Scaled(35, f));
    const QString folder = PictureSetFolder(f);
    if (!folder.isEmpty()) {
        m_movie = new QMovie(folder + QStringLiteral("img_Scan.gif"), QByteArray(), this);
        // The animation is scaled to the label, which is 35 pixels times the screen factor.
        m_movie->setScaledSize(m_picture->size());
        m_picture->setMovie(m_movie);
    } else {
        // Without a picture set, m_movie stays null, so Show only toggles the text.
        m_picture->hide();
    }
    m_text = new QLabel(this);
    m_text->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    SetCaptionColours(m_text);
    m_text->setText(QStringLiteral("   ") +
                    QCoreApplication::translate("DriveSelection", "Refreshing list..."));
    row->addWidget(m_picture);
    row->addWidget(m_text);
    hide();
}

void RefreshingNotice::Show(bool shown)
{
    setVisible(shown);
    if (m_movie) {
        if (shown)
            m_movie->start();
        else
            m_movie->stop();
    }
}

void LayOutDriveArea(QGridLayout *outer, const DriveArea &area, QFrame *bottomFrame)
{
    auto *content = new QGridLayout;
    content->setContentsMargins(15, 0, 15, 0);
    content->addWidget(area.heading, 0, 0, area.headingAlignment);
    content->addWidget(area.tree, 1, 0);
    auto *controls = new QGridLayout;
    controls->setRowMinimumHeight(0, area.rowHeight);
    controls->addWidget(area.refresh, 0, 0);
    if (area.notice)
        controls->addWidget(area.notice, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Column 1 takes all the spare width, which keeps the notice at the left and pushes the
    // controls from column 2 onward to the right.
    controls->setColumnStretch(1, 1);
    int column = 2;
    for (QWidget *w : area.controls)
        controls->addWidget(w, 0, column++, Qt::AlignRight);
    content->addLayout(controls, 2, 0);
    outer->addLayout(content, 2, 0);
    AddBottomFrame(outer, bottomFrame);
}

void AddBottomFrame(QGridLayout *outer, QFrame *bottomFrame)
{
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(bottomFrame);
    outer->addLayout(bottom, 3, 0);
}

bool RowIsSelectedDrive(const QTreeWidgetItem *row)
{
    bool isNumber = false;
    // The source's id is kept in the row's hidden column 1. A null row, a non-numeric id or no
    // selected drive each give false.
    const uint id = row ? row->text(1).toUInt(&isNumber) : 0;
    return g_pSelectedDrive && isNumber && id == g_pSelectedDrive->Id;
}

bool LeaveEscapeToWindow(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // An ignored key event goes on to the parent widget, which is how Escape reaches the
        // window.
        event->ignore();
        return true;
    }
    event->accept();
    return false;
}
