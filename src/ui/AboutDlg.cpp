#include "ui/AboutDlg.h"

#include "media/GlobalApp.h"
#include "ui/ShellServices.h"
#include "ui/DialogPlacement.h"
#include "platform/PartnerKey.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSysInfo>

namespace {

// Places a label in unscaled form units; the scaling pass below converts every such geometry.
QLabel *formLabel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    return l;
}

// "<word> : " with the colon part bold, as the form's captions read.
QString caption(const QString &word)
{
    // For example caption("Name") shows Name in normal weight followed by a bold " : ".
    return QStringLiteral("<p><span style=\"font-family:'Segoe UI'; font-size:9pt;\">%1</span>"
                          "<span style=\"font-family:'Segoe UI'; font-size:9pt; font-weight:600;\"> : </span></p>")
        .arg(word);
}

// With black true the style gains an explicit black colour; otherwise the heading takes the
// palette's text colour.
QString heading(const QString &text, bool black)
{
    return QStringLiteral("<p><span style=\"font-size:10pt; font-weight:600; text-decoration: underline;%2\">"
                          "%1</span></p>")
        .arg(text, black ? QStringLiteral(" color:#000000;") : QString());
}

} // namespace

AboutDlg::SystemTexts AboutDlg::OperatingSystemTexts(const QString &productName, const QString &productVersion,
                                                     const QString &kernelType, const QString &kernelVersion)
{
    // A product name under 7 characters, an empty one included, gives way to the kernel type and
    // version; otherwise the product name and version are shown.
    if (productName.size() < 7)
        return {kernelType, kernelVersion};
    return {productName, productVersion};
}

QString AboutDlg::SupportLinkText(const QString &name, const QString &link)
{
    // Both values are HTML-escaped, so a partner name such as A&B shows as written and a quote in
    // the link cannot end the href attribute early.
    return QStringLiteral("<a href=\"") + link.toHtmlEscaped() + QStringLiteral("\">") + name.toHtmlEscaped() +
           QStringLiteral("</a>");
}

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    // The form.
    setObjectName(QStringLiteral("AboutDialog"));
    // Form units; setFixedSize below sets the real, scaled size.
    resize(554, 368);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(253, 253, 253));
    pal.setColor(QPalette::Window, QColor(253, 253, 253));
    setPalette(pal);

    LabelPixmap = formLabel(this, "LabelPixmap", 11, 52, 196, 293);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(216, 39, 335, 321);
    QPalette fp = frame->palette();
    fp.setColor(QPalette::Base, Qt::white);
    fp.setColor(QPalette::Window, QColor(241, 241, 241));
    frame->setPalette(fp);

    QLabel *product = formLabel(frame, "label_18", 7, 11, 327, 20);
    product->setText(QStringLiteral("<p><span style=\"font-size:10pt; font-weight:600;\">%1</span></p>")
                         .arg(tr("Quarvel Dromlet Photo Recovery 8.0")));
    formLabel(frame, "label_20", 7, 50, 141, 21)->setText(heading(tr("Product Information"), true));
    formLabel(frame, "label_7", 7, 72, 61, 16)->setText(caption(tr("Name")));
    formLabel(frame, "label_21", 80, 72, 254, 16)->setText(tr("Quarvel Dromlet Photo Recovery "));
    formLabel(frame, "label_6", 7, 94, 61, 16)->setText(caption(tr("Version")));
    formLabel(frame, "label_17", 80, 94, 169, 16)->setText(tr("8.0.0.0"));
    formLabel(frame, "label_19", 7, 116, 71, 16)->setText(caption(tr("Licensed to")));
    UserLabel = formLabel(frame, "UserLabel", 80, 116, 251, 16);
    formLabel(frame, "label_16", 7, 136, 128, 21)->setText(heading(tr("System Information"), false));
    formLabel(frame, "label_22", 7, 158, 61, 16)->setText(caption(tr("O. S.")));
    OSLabel = formLabel(frame, "OSLabel", 80, 158, 184, 16);
    formLabel(frame, "label_15", 7, 180, 59, 16)->setText(caption(tr("Version")));
    VersionLabel = formLabel(frame, "VersionLabel", 80, 180, 141, 16);
    // SupportBtn is a label holding a link, not a button, and is left out of the widening pass
    // below.
    SupportBtn = formLabel(frame, "SupportBtn", 120, 212, 67, 22);
    QFont supportFont = SupportBtn->font();
    supportFont.setPointSize(11);
    SupportBtn->setFont(supportFont);
    CopyrightLabel = formLabel(frame, "CopyrightLabel", 7, 255, 326, 20);
    LicenseButton = new QPushButton(tr("View User License"), frame);
    LicenseButton->setObjectName(QStringLiteral("LicenseButton"));
    LicenseButton->setGeometry(50, 287, 141, 23);
    CloseButton = new QPushButton(tr("Close"), frame);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(200, 287, 83, 23);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    LeftLabel = formLabel(this, "LeftLabel", 1, 1, 193, 30);
    CenterLabel = formLabel(this, "CenterLabel", 194, 1, 166, 30);
    RightLabel = formLabel(this, "RightLabel", 360, 1, 193, 30);
    SmallPixmapLabel = formLabel(this, "SmallPixmapLabel", 16, 7, 16, 16);
    CenterTitleLabel = formLabel(this, "CenterTitleLabel", 194, 6, 166, 20);
    // Covers the whole dialog to draw its grey box border; lower() puts it beneath the other
    // children so it hides none of them.
    MainFrame = new QFrame(this);
    MainFrame->setObjectName(QStringLiteral("MainFrame"));
    MainFrame->setGeometry(0, 0, 554, 368);
    MainFrame->setFrameShape(QFrame::Box);
    MainFrame->setFrameShadow(QFrame::Plain);
    QPalette mp = MainFrame->palette();
    mp.setColor(QPalette::Active, QPalette::WindowText, QColor(150, 150, 150));
    mp.setColor(QPalette::Inactive, QPalette::WindowText, QColor(150, 150, 150));
    mp.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    MainFrame->setPalette(mp);
    MainFrame->lower();

    // Scaling: the dialog and every widget of the form.
    const float f = ScreenFactor();
    setFixedSize(Scaled(554, f), Scaled(368, f));
    // findChildren searches all descendants, so the frame's labels and the title pieces are scaled
    // too.
    for (QWidget *w : findChildren<QWidget *>())
        ScaleFormGeometry(w, f);

    // Pictures and styles.
    CenterTitleLabel->setFont(QFont(QStringLiteral("Segoe UI Semibold 8"), 9));
    CenterTitleLabel->setAlignment(Qt::AlignCenter);
    CenterTitleLabel->setText(tr("About"));
    QPalette tp = CenterTitleLabel->palette();
    tp.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 1, 1));
    tp.setColor(QPalette::Inactive, QPalette::WindowText, QColor(1, 1, 1));
    tp.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    CenterTitleLabel->setPalette(tp);
    // Without a picture folder for this factor, the picture labels stay blank and the texts still
    // show.
    if (!PictureSetFolder(f).isEmpty()) {
        LabelPixmap->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_AboutPixmap"))));
        SmallPixmapLabel->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_ProgressLogo"))));
        SmallPixmapLabel->setScaledContents(true);
        for (QLabel *l : {LeftLabel, CenterLabel, RightLabel}) {
            l->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
            l->setScaledContents(true);
        }
    }
    CloseButton->setStyleSheet(MediumButtonStyle(f));
    LicenseButton->setStyleSheet(BigButtonActiveStyle(f));

    // System information, as plain text: a host or distribution name is never markup.
    for (QLabel *l : {UserLabel, OSLabel, VersionLabel})
        l->setTextFormat(Qt::PlainText);
    // The Licensed to row shows the machine's host name.
    UserLabel->setText(QSysInfo::machineHostName());
    const SystemTexts os = OperatingSystemTexts(QSysInfo::prettyProductName(), QSysInfo::productVersion(),
                                                QSysInfo::kernelType(), QSysInfo::kernelVersion());
    OSLabel->setText(os.name);
    VersionLabel->setText(os.version);

    // Partner edition.
    const QString key = theApp.g_strPartnerKeyPath;
    const QString name = ReadPartnerKeyValue(key, QStringLiteral("SupportName")).toString();
    const QString link = ReadPartnerKeyValue(key, QStringLiteral("SupportLink")).toString();
    SupportBtn->setTextFormat(Qt::RichText);
    SupportBtn->setText(SupportLinkText(name, link));
    // Clicking opens the link through the desktop's URL handler instead of emitting linkActivated.
    SupportBtn->setOpenExternalLinks(true);
    connect(LicenseButton, &QPushButton::clicked, this, &AboutDlg::OpenLicense);
    QString copyright = ReadPartnerKeyValue(key, QStringLiteral("AboutCopyrightText")).toString();
    if (copyright.isEmpty())
        copyright = DefaultCopyrightText();
    CopyrightLabel->setTextFormat(Qt::PlainText);
    CopyrightLabel->setText(copyright);
    CopyrightLabel->setFont(QFont(QStringLiteral("Segoe UI"), 9));

    // The fallback fonts run wider than the form's. The value column moves right of the widest
    // caption, and a text that does not fit its label widens it up to the panel's right edge rather
    // than lose its end.
    int captionEnd = 0;
    // Example: a caption at x 7 needing 90 pixels, with a gap Scaled(4, f) of 4, gives 101, so
    // every value label left of 101 moves to 101.
    for (const char *name : {"label_7", "label_6", "label_19", "label_22", "label_15"}) {
        QLabel *caption = frame->findChild<QLabel *>(QLatin1String(name));
        captionEnd = qMax(captionEnd, caption->x() + caption->sizeHint().width() + Scaled(4, f));
    }
    for (const char *name : {"label_21", "label_17", "UserLabel", "OSLabel", "VersionLabel"}) {
        QLabel *value = frame->findChild<QLabel *>(QLatin1String(name));
        if (value->x() < captionEnd)
            value->move(captionEnd, value->y());
    }
    for (QLabel *l : frame->findChildren<QLabel *>()) {
        // Labels only grow, never shrink, and stop 2 pixels short of the panel's right edge: in a
        // 335-wide panel, a label at x 80 that needs 300 gets 253.
        const int room = frame->width() - l->x() - 2;
        const int needed = l->sizeHint().width();
        if (needed > l->width() && l != SupportBtn)
            l->setFixedWidth(qMin(needed, room));
    }
    // The title pieces meet without the gap that truncated sizes leave.
    LeftLabel->setFixedWidth(CenterLabel->x() - LeftLabel->x());
    CenterLabel->setFixedWidth(RightLabel->x() - CenterLabel->x());
    RightLabel->setFixedWidth(width() - 1 - RightLabel->x());

    // Frameless, so the Chrome handlers below supply moving the box.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    // The window manager shows the heading the box draws.
    setWindowTitle(CenterTitleLabel->text());
}

// The qualified call reaches the free function that this member's name hides.
void AboutDlg::OpenLicense()
{
    ::OpenLicense();
}

void AboutDlg::mousePressEvent(QMouseEvent *event)
{
    // Press, move and release all share m_dragOffset with the Chrome helpers; the press calls its
    // helper before the base handler, the other two after.
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void AboutDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void AboutDlg::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

void ShowAboutBox(QWidget *window)
{
    // A stack object: exec blocks until the box closes, and the box is destroyed on return.
    AboutDlg box(window);
    box.exec();
}
