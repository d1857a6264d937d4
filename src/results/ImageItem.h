#pragma once

#include <QIcon>
#include <QListWidgetItem>
#include <QObject>
#include <QString>

#include <cstdint>

class QListWidget;

// An item of the icon and column views: what the list draws, plus the identity of the found entry
// it stands for, so selection, marks, previews and recovery reach the entry without a name search.
class ImageItem : public QObject, public QListWidgetItem
{
    Q_OBJECT

public:
    // The item is appended to `list` when one is given.
    ImageItem(int thumbWidth, int thumbHeight, const QString &fullName, const QString &extension,
              uint8_t attributes, uint8_t deleted, uint8_t folder, uint64_t parentId, uint64_t id,
              const QIcon &icon, const QString &displayText, QListWidget *list, int type = 0);

    // The entry's whole name (the list may show it elided).
    QString GetText3() const { return m_strFullName; }

    // Upper-cased text after the last '.' of a file name; empty without one.
    static QString ExtensionOf(const QString &name);

    uint8_t m_bFolder; // 1 for a folder, or for a file once it shows its thumbnail
    QString m_strText; // the shown text
    QString m_strExtension;
    QString m_strFullName;
    int m_nThumbWidth;
    int m_nThumbHeight;
    uint8_t m_bDeleted;
    uint64_t m_nParentId;
    uint64_t m_nId;
    uint8_t m_bAttributes;
    int32_t m_nCheckCode = 0; // 1 checked, 2 partly checked, 0 unchecked; the fill sets it
};
