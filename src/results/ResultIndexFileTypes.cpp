// The result index's part of the file-type catalogue: the ids handed out for unknown extensions,
// the type names, and the file-type tree of the file list.

#include "results/ResultIndex.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/MarkState.h"
#include "ui/WindowChrome.h"
#include "results/FileTypes.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"

#include <QTreeWidgetItemIterator>

// Takes the lock for a single lookup. Code that already holds the lock calls FileTypeIdLocked
// directly, because the lock is not recursive.
uint64_t ResultIndex::GetFileTypeId(const QString &name)
{
    return Locked([&] { return FileTypeIdLocked(name); });
}

// Checks in this order: no extension, then a fixed id, then an id already handed out, and only
// then makes a new one. New ids count down from m_nLastFileTypeId. With the counter at 0, the
// first unknown extension gets uint64_t(-1) and the next gets uint64_t(-2). A repeated extension
// gets its stored id back.
uint64_t ResultIndex::FileTypeIdLocked(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!HasExtension(trimmed))
        return FileTypeIdNoExtension;
    const QString extension = LastExtension(trimmed);
    // A fixed id of zero is treated as no fixed id, so the lookup goes on.
    if (const uint64_t fixed = FixedTypeId(extension))
        return fixed;
    if (const uint64_t known = theApp.g_FileTypeIdByExtension.value(extension, 0))
        return known;
    // The counter is lowered before the insert, so the stored id and the returned id are the same
    // value.
    --m_nLastFileTypeId;
    theApp.g_FileTypeIdByExtension.insert(extension, uint64_t(m_nLastFileTypeId));
    return uint64_t(m_nLastFileTypeId);
}

QString ResultIndex::GetExtensionName(uint nExtID) const
{
    return Locked([&] { return ExtensionNameLocked(nExtID); });
}

// Names an id in this order: the fixed name, the no-extension caption, then the extension stored
// for this id. If none matches, it gives the catch-all caption.
QString ResultIndex::ExtensionNameLocked(uint nExtID) const
{
    const uint64_t id = nExtID;
    const QString fixed = FixedTypeName(id);
    if (!fixed.isEmpty())
        return fixed;
    if (id == FileTypeIdNoExtension)
        return tr("NO EXTENSION FILES");
    // key() searches the map's values one by one and gives an empty string when no extension holds
    // the id.
    const QString extension = theApp.g_FileTypeIdByExtension.key(id);
    return extension.isEmpty() ? tr("OTHER FILES") : extension;
}

// --- the file-type tree ---

namespace {

QFont TreeRowFont()
{
    return QFont(QStringLiteral("Segoe UI"), 10);
}

QIcon FolderPicture()
{
    const QString path = SetPicturePath(QStringLiteral("img_Folder"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

// Undoes each record that FillFileTypeTree entered. It removes exactly its key/value pairs from
// the multi-indexes, then deletes the holder.
void ResultIndex::DropFileTypeRecords()
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const FileTypeRecord &record : std::as_const(m_FileTypeRecords)) {
        theApp.g_ChildrenByParent.remove(record.key, record.ref);
        theApp.g_ParentById.remove(record.id, record.parentId);
        if (record.ownedByIndex) {
            // The id is dropped from g_EntryById only if this record took the slot and still holds
            // it, so an entry filed there later stays.
            if (theApp.g_EntryById.value(record.id, nullptr) == record.ref)
                theApp.g_EntryById.remove(record.id);
        }
        delete record.ref;
    }
    m_FileTypeRecords.clear();
}

// Rebuilds LeftTree as root, category and type rows. Each row is mirrored by a folder record in
// the indexes, so the file list can walk types like folders. Column 1 holds the id, column 2 the
// parent id and column 7 the depth.
void ResultIndex::FillFileTypeTree()
{
    // Records of an earlier build go first, so one build's set is all the indexes hold.
    DropFileTypeRecords();
    ForgetFolderRows();
    m_ui.LeftTree->clear();
    const float f = ScreenFactor();
    const int edge = Scaled(18, f);
    const int icon = Scaled(16, f);
    m_ui.LeftTree->setIconSize(QSize(icon, icon));
    const QIcon folderIcon = FolderPicture();

    auto dress = [&](QTreeWidgetItem *item, const QString &caption, bool tip) {
        item->setTextAlignment(0, Qt::AlignVCenter);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, folderIcon);
        item->setSizeHint(0, QSize(edge, edge));
        item->setFont(0, TreeRowFont());
        if (tip && !caption.isEmpty())
            item->setToolTip(0, PlainToolTip(caption));
    };

    const QString caption = RootCaption(RootKind::FileTypes);
    auto *root = new QTreeWidgetItem;
    m_ui.LeftTree->insertTopLevelItem(0, root);
    root->setText(0, caption);
    dress(root, caption, false);

    // The root id follows the selected volume's file system: 1 for FAT, 5 for NTFS, and 0 with an
    // all-ones parent for exFAT. Anything else keeps RawRootId.
    uint64_t rootId = RawRootId;
    uint64_t rootParent = 0;
    const DriveEntry *drive = g_pSelectedDrive;
    if (drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume)) {
        if (const VolumeDetail *volume = VolumeDetailOf(drive)) {
            if (volume->PartitionType == PartitionTypeCode::Fat || volume->FsFamily == FsFamilyCode::Fat) {
                rootId = 1;
            } else if (volume->FsFamily == FsFamilyCode::ExFat) {
                rootId = 0;
                rootParent = ~uint64_t(0);
            } else if (volume->FsFamily == FsFamilyCode::Ntfs) {
                rootId = 5;
            }
        }
    }
    root->setText(1, QString::number(rootId));
    // The parent is written as a signed number, so exFAT's all-ones parent shows as -1.
    root->setText(2, QString::number(int64_t(rootParent)));
    root->setText(6, QStringLiteral("2"));
    root->setText(7, QStringLiteral("0"));
    m_FolderRows.insert(rootId, root);

    // The lock is held to the end of the method. enter and ExtensionNameLocked rely on this, so
    // nothing below may take the lock again.
    QMutexLocker lock(&theApp.g_ResultsLock);
    // The holder filed under rootParent gets the root's id, its parent and an unmarked state. When
    // no such holder exists, this step is skipped.
    if (DosDirRef *rootRef = theApp.g_ChildrenByParent.value(rootParent, nullptr)) {
        rootRef->pEntry->nFileListId = rootId;
        rootRef->pEntry->nFileTypeId = rootParent;
        rootRef->pEntry->bMarkFileList = MarkState::Unmarked;
    }

    auto enter = [&](const QString &name, uint64_t key, uint64_t id, uint64_t parentId, uint8_t depth) {
        DosDir record{};
        record.bAttributes = FatAttribute::Folder;
        record.bFileListDepth = depth;
        record.nFileListId = id;
        record.nFileTypeId = parentId;
        record.bMarkFileList = MarkState::Unmarked;
        auto *ref = new DosDirRef(record, name);
        theApp.g_ChildrenByParent.insert(key, ref);
        // An id that already has a holder keeps it. The record notes whether it took the slot, and
        // DropFileTypeRecords uses that note.
        const bool taken = !theApp.g_EntryById.contains(id);
        if (taken)
            theApp.g_EntryById.insert(id, ref);
        theApp.g_ParentById.insert(id, parentId);
        m_FileTypeRecords.append({ref, key, id, parentId, taken});
    };

    // Categories appear in a fixed order: video, photos, audio. Any category missing from
    // g_CategorySet gets no row or record.
    for (uint64_t categoryId : {MediaCategoryVideo, MediaCategoryPhotos, MediaCategoryAudio}) {
        if (!theApp.g_CategorySet.contains(categoryId))
            continue;
        const QString name = categoryId == MediaCategoryPhotos  ? tr("Photos")
                             : categoryId == MediaCategoryAudio ? tr("Audio")
                                                                : tr("Video");
        auto *category = new QTreeWidgetItem(root);
        category->setText(0, name);
        category->setText(1, QString::number(categoryId));
        category->setText(6, QStringLiteral("2"));
        category->setText(7, QStringLiteral("1"));
        category->setText(2, QString::number(rootId));
        // Categories are filed under rootId at depth 1.
        enter(name, rootId, categoryId, rootId, 1);
        dress(category, name, true);
        m_FolderRows.insert(categoryId, category);

        // Newest type first.
        const QList<uint64_t> types = theApp.g_TypesByCategory.values(categoryId);
        for (uint64_t type : types) {
            const QString typeName = ExtensionNameLocked(uint(type));
            auto *typeItem = new QTreeWidgetItem(category);
            typeItem->setText(0, typeName);
            typeItem->setText(1, QString::number(type));
            typeItem->setText(2, QString::number(categoryId));
            typeItem->setText(6, QStringLiteral("2"));
            typeItem->setText(7, QStringLiteral("2"));
            typeItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            dress(typeItem, typeName, true);
            // Types are filed under their category's id at depth 2.
            enter(typeName, categoryId, type, categoryId, 2);
            m_FolderRows.insert(type, typeItem);
        }
    }
    // The root opens so that its category rows show.
    root->setExpanded(true);
    root->setSelected(false);
}
