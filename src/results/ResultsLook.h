#pragma once

#include <QPixmap>
#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;
class QWidget;

// Pictures and style sheets of the results window, by the picture set of the screen factor.

// The path of a picture of the current set (":/images/Resources/96-DPI/<name>.png" ...), empty
// where no set applies.
QString SetPicturePath(const QString &name);
// Loads a picture of the current set into `label` (when given), drawn scaled to the label when
// `scaled`; returns it. Where no set applies, or the picture is missing, the label is left empty.
QPixmap LoadPicture(QLabel *label, const QString &name, bool scaled);
// A tool tip that shows `text` as written, never as markup.
QString PlainToolTip(const QString &text);

// Style sheet families of the window's own buttons (empty where no set applies); the title and
// tool buttons use the shared sheets of the window chrome.
QString ViewButtonStyle(const QString &picture);
QString RecoverButtonStyle();
QString ShowHideButtonStyle(const QString &picture);
QString ListModeButtonStyle(const QString &picture);
QString BigBlankButtonStyle();
QString SliderStyle();

// The head of the window's rich texts ("Segoe UI" at `pointSize`) and the opening of a paragraph
// without margins.
QString RichTextHead(int pointSize);
QString RichTextParagraph();
// A found-items summary on `label`, in the label's rich-text form (the text shown as written).
void ShowScanSummaryText(QLabel *label, const QString &summary);

// "0.48 KB", "1.5 MB", "3 GB": at most two decimals, cut rather than rounded.
QString EntrySizeText(uint64_t bytes);
