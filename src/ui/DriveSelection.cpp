#include "ui/DriveSelection.h"

#include "ui/WindowChrome.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

QFont FormFont(const char *family, int pt, bool bold)
{
    QFont f{QLatin1String(family), pt};
    f.setBold(bold);
    return f;
}

QFrame *FormBottomFrame(QWidget *parent)
{
    auto *frame = FormWidget<QFrame>(parent, "BottomFrame", 0, 509, 848, 52);
    frame->setFrameShape(QFrame::NoFrame);
    QPalette bp = frame->palette();
    bp.setColor(QPalette::Window, Qt::white);
    frame->setPalette(bp);
    frame->setAutoFillBackground(true);
    return frame;
}

void ScaleDriveButtonIcons(QPushButton *refresh, QPushButton *advanced, float factor)
{
    advanced->setIconSize(QSize(Scaled(20, factor), Scaled(20, factor)));
    refresh->setIconSize(QSize(Scaled(16, factor), Scaled(16, factor)));
    if (!PictureSetFolder(factor).isEmpty()) {
        advanced->setIcon(QIcon(SetPicture(factor, QStringLiteral("img_AdvancedSettings"))));
        refresh->setIcon(QIcon(SetPicture(factor, QStringLiteral("RefreshDrive"))));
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

bool LeaveEscapeToWindow(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return true;
    }
    event->accept();
    return false;
}
