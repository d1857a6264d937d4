/*
 * Builds the items of the icon and column views, keeping the entry's ids, full name and flags next
 * to the drawn icon and text. When a list is given, the QListWidgetItem base appends the item to
 * it.
 */
#include "results/ImageItem.h"

#include <QListWidget>

ImageItem::ImageItem(int thumbWidth, int thumbHeight, const QString &fullName, const QString &extension,
                     uint8_t attributes, uint8_t deleted, uint8_t folder, uint64_t parentId, uint64_t id,
                     const QIcon &icon, const QString &displayText, QListWidget *list, int type)
    : QObject(nullptr)
    , QListWidgetItem(icon, displayText, list, type)
    , m_bFolder(folder)
    , m_strText(displayText)
    , m_strExtension(extension)
    , m_strFullName(fullName)
    , m_nThumbWidth(thumbWidth)
    , m_nThumbHeight(thumbHeight)
    , m_bDeleted(deleted)
    , m_nParentId(parentId)
    , m_nId(id)
    , m_bAttributes(attributes)
{
    QFont itemFont = font();
    // Every item is drawn at 10 pt, whatever the list's own font size.
    itemFont.setPointSize(10);
    setFont(itemFont);
    setIcon(icon);
}

QString ImageItem::ExtensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}
