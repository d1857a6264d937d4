#pragma once

#include "ui/WindowChrome.h"

#include <QDialog>

class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;

// The modal About box: product, version, computer name, operating system, the partner edition's
// copyright line and support link, and the licence button. Built in code from its form's values.
class AboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDlg(QWidget *parent = nullptr);

    // Where the operating-system texts come from: the distribution's name and version, or the
    // kernel's when the name is shorter than seven characters.
    struct SystemTexts
    {
        QString name;
        QString version;
    };
    static SystemTexts OperatingSystemTexts(const QString &productName, const QString &productVersion,
                                            const QString &kernelType, const QString &kernelVersion);
    // The support link as rich text, with the name and the link escaped.
    static QString SupportLinkText(const QString &name, const QString &link);

public slots:
    void OpenLicense();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

public:
    QLabel *LabelPixmap = nullptr;
    QFrame *frame = nullptr;
    QLabel *UserLabel = nullptr, *OSLabel = nullptr, *VersionLabel = nullptr, *SupportBtn = nullptr,
           *CopyrightLabel = nullptr;
    QPushButton *LicenseButton = nullptr, *CloseButton = nullptr;
    QLabel *LeftLabel = nullptr, *CenterLabel = nullptr, *RightLabel = nullptr, *SmallPixmapLabel = nullptr,
           *CenterTitleLabel = nullptr;
    QFrame *MainFrame = nullptr;
    DragOffset m_dragOffset;
};

// The windows' OnAbout(): a new About box over `window`, run modally.
void ShowAboutBox(QWidget *window);
