/*
 * Builds the results window's picture paths and Qt style sheets from the picture set that the
 * screen factor selects, and formats sizes and rich text for its labels. Each button and slider
 * style asks Folder for the set's folder and returns an empty sheet when there is none. Button
 * states take pictures named by a base name plus a suffix such as Hover, Selected, Disabled or
 * Press, each wrapped by Url. Picture resources are initialised before every set lookup.
 */
#include "results/ResultsLook.h"

#include "media/SizeText.h"
#include "ui/WindowChrome.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>

namespace {
QString Folder()
{
    InitPictureResources();
    return PictureSetFolder(ScreenFactor());
}

QString Url(const QString &folder, const QString &picture)
{
    // The folder must end in its own separator: ":/images/Resources/96-DPI/" with "img_Slider"
    // gives "url(:/images/Resources/96-DPI/img_Slider.png)".
    return QStringLiteral("url(%1%2.png)").arg(folder, picture);
}
} // namespace

QString SetPicturePath(const QString &name)
{
    InitPictureResources();
    return SetPicture(ScreenFactor(), name);
}

QPixmap LoadPicture(QLabel *label, const QString &name, bool scaled)
{
    const QString path = SetPicturePath(name);
    QPixmap picture;
    // A missing or empty path leaves the pixmap null, so the label is cleared below rather than
    // keeping an older picture.
    if (!path.isEmpty() && QFile::exists(path))
        picture.load(path);
    if (label) {
        label->setScaledContents(scaled);
        if (picture.isNull())
            label->clear();
        else
            label->setPixmap(picture);
    }
    return picture;
}

QString PlainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Escaping keeps markup characters literal and white-space:pre keeps spaces and line breaks;
    // an empty text stays empty, which Qt shows as no tooltip.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
QString ViewForm(const QString &f, const QString &enabled, const QString &hover, const QString &checked,
                 const QString &disabled)
{
    return QStringLiteral("QPushButton:enabled {border-image: %1;}QPushButton:hover { border-image: %2}"
                          "QPushButton:pressed { border-image: %2;}QPushButton:checked { border-image: %3;}"
                          "QPushButton:disabled { border-image: %4;}")
        .arg(Url(f, enabled), Url(f, hover), Url(f, checked), Url(f, disabled));
}
} // namespace

QString ViewButtonStyle(const QString &x)
{
    const QString f = Folder();
    if (f.isEmpty())
        return {};
    // For base x, hover and pressed both use xHover, checked uses xSelected and disabled uses
    // xDisabled.
    return ViewForm(f, x, x + QStringLiteral("Hover"), x + QStringLiteral("Selected"),
                    x + QStringLiteral("Disabled"));
}

QString RecoverButtonStyle()
{
    const QString f = Folder();
    if (f.isEmpty())
        return {};
    const QString x = QStringLiteral("img_Recover");
    // Every state but disabled shows the same picture, so the button gives no hover or press
    // feedback.
    return ViewForm(f, x, x, x, QStringLiteral("img_RecoverDisable"));
}

QString ShowHideButtonStyle(const QString &x)
{
    const QString f = Folder();
    return f.isEmpty() ? QString() : ViewForm(f, x, x, x, x);
}

QString ListModeButtonStyle(const QString &x)
{
    const QString f = Folder();
    if (f.isEmpty())
        return {};
    // Plain and hover show x; checked and pressed show xPress.
    return QStringLiteral("QPushButton{border-image: %1}QPushButton:hover { border-image: %1}"
                          "QPushButton:checked { border-image: %2;}QPushButton:pressed { border-image: %2;}")
        .arg(Url(f, x), Url(f, x + QStringLiteral("Press")));
}

QString BigBlankButtonStyle()
{
    return SamePictureSheet(ScreenFactor(), QStringLiteral("img_BigBlankButton"));
}

QString SliderStyle()
{
    const QString f = Folder();
    if (f.isEmpty())
        return {};
    // The groove height follows the set's folder name; any set other than 120-DPI or 144-DPI gets
    // 6px.
    const QString groove = f.contains(QLatin1String("120-DPI"))   ? QStringLiteral("7.5px")
                           : f.contains(QLatin1String("144-DPI")) ? QStringLiteral("9px")
                                                                  : QStringLiteral("6px");
    return QStringLiteral(
               "QSlider::groove:horizontal {border: 1px;height: %1;background:lightGray;margin: 0px 0;}"
               "QSlider::handle:horizontal {image: %2;/* the handle picture */"
               "width: 16px;margin: -5px 0;border-radius: 0px;}")
        .arg(groove, Url(f, QStringLiteral("img_Slider")));
}

QString EntrySizeText(uint64_t bytes)
{
    SizeUnit unit = SizeUnit::KB;
    // SizeNumberText chooses the unit through `unit`, starting from KB, so the suffix is picked
    // only after the number is made.
    const QString number = SizeNumberText(bytes, 8, unit);
    // QT_TRANSLATE_NOOP only marks these strings for translation; translate below must use the
    // same "ScanResults" context to find them.
    const char *text = unit == SizeUnit::GB   ? QT_TRANSLATE_NOOP("ScanResults", " GB")
                       : unit == SizeUnit::MB ? QT_TRANSLATE_NOOP("ScanResults", " MB")
                                              : QT_TRANSLATE_NOOP("ScanResults", " KB");
    return number + QCoreApplication::translate("ScanResults", text);
}

QString RichTextHead(int pointSize)
{
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
                          "p, li { white-space: pre-wrap; }\n"
                          "</style></head><body style=\" font-family:'Segoe UI'; font-size:%1pt; "
                          "font-weight:400; font-style:normal;\">\n")
        .arg(pointSize);
}

QString RichTextParagraph()
{
    return QStringLiteral("<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
                          "-qt-block-indent:0; text-indent:0px;\">");
}

void ShowScanSummaryText(QLabel *label, const QString &summary)
{
    // The summary is escaped and wrapped in an 11pt bold span, overriding the 9pt body size of the
    // head.
    label->setText(RichTextHead(9) + RichTextParagraph() +
                   QStringLiteral("<span style=\" font-size:11pt; font-weight:600; color:#333333;\">") +
                   summary.toHtmlEscaped() + QStringLiteral("</span></p></body></html>"));
}
