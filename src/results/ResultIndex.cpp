// The result store of the window: the root entry, the insertion of found entries, the raw scan's
// folder tree, the locked readers and the release of it all (the lock's rules: ResultIndex.h).

#include "results/ResultIndex.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/MarkState.h"
#include "carving/RawFileSys.h"
#include "media/SectorAccess.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "recovery/CameraPhotoProbe.h"
#include "results/FileTypes.h"
#include "results/PreviewWorkers.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"
#include "results/WindowReads.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QFileInfo>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace {

QFont RowFont()
{
    return QFont(QStringLiteral("Segoe UI"), 10);
}

// Every folder row's size hint uses this edge: 18 pixels scaled by the screen factor.
int RowEdge()
{
    return Scaled(18, ScreenFactor());
}

// Flags, check box, alignment, id columns, font and size of a folder-tree row.
void DressRow(QTreeWidgetItem *item, const QString &caption, uint64_t id, const QString &parentText)
{
    // Column 5 starts at 0 and column 2 holds the parent's id as text, as in MakeFolderRow.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setText(0, caption);
    item->setTextAlignment(0, Qt::AlignVCenter);
    item->setCheckState(0, Qt::Unchecked);
    item->setText(1, QString::number(id));
    item->setText(2, parentText);
    item->setText(5, QStringLiteral("0"));
    const int edge = RowEdge();
    for (int column = 0; column <= 5; ++column) {
        item->setSizeHint(column, QSize(edge, edge));
        item->setFont(column, RowFont());
    }
}

QIcon SetIcon(const QString &picture)
{
    // An empty path from SetPicturePath gives a null icon instead of an icon for an empty file
    // name.
    const QString path = SetPicturePath(picture);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString CategoryFolderPicture(int category)
{
    // Categories 1, 2 and 3 get their own folder picture; any other value gets the plain folder.
    switch (category) {
    case 1:
        return QStringLiteral("img_PhotoFolder");
    case 2:
        return QStringLiteral("img_AudioFolder");
    case 3:
        return QStringLiteral("img_VideoFolder");
    default:
        return QStringLiteral("img_Folder");
    }
}

uint64_t RawCategoryId(char type)
{
    // Types 2 and 3 map to the audio and video categories; 1 and any other value fall to photo.
    switch (type) {
    case 2:
        return RawCategoryFolderIdAudio;
    case 3:
        return RawCategoryFolderIdVideo;
    default:
        return RawCategoryFolderIdPhoto;
    }
}

// Root id and parent of a file-system code: FAT 1 under 0, NTFS 5 under 0, exFAT 0 under -1.
void RootIds(ScanResultsSink::FsCode fsCode, uint64_t &id, uint64_t &parent)
{
    // Any other code keeps id 0 under parent 0.
    id = 0;
    parent = 0;
    if (fsCode == ScanResultsSink::FsFat) {
        id = 1;
    } else if (fsCode == ScanResultsSink::FsNtfs) {
        id = 5;
    } else if (fsCode == ScanResultsSink::FsExFat) {
        parent = ~uint64_t(0);
    }
}

// Appends a zeroed copy of `record` to the entry chain (lock held).
DosDir *AppendToChain(const DosDir &record)
{
    auto *node = new DosDir{};
    *node = record;
    // The copy's links and name pointer are reset, so it never points into the caller's chain or
    // name buffer. It becomes the head when the chain is empty.
    node->pPrevious = theApp.g_pLastEntry;
    node->pNext = nullptr;
    node->pName = nullptr;
    if (theApp.g_pLastEntry)
        theApp.g_pLastEntry->pNext = node;
    theApp.g_pLastEntry = node;
    if (!theApp.g_pFirstEntry)
        theApp.g_pFirstEntry = node;
    return node;
}

// Frees a chain of entry copies from `head` on.
void FreeChain(DosDir *head)
{
    while (head) {
        DosDir *next = head->pNext;
        delete head;
        head = next;
    }
}

} // namespace

// Handed-out type ids begin at FirstHandedOutTypeId. m_pGuiHop is a child of the window and is
// passed to WindowReads.
ResultIndex::ResultIndex(ResultsWidgets &ui, QPreviewThread &previews, QObject *window)
    : m_ui(ui)
    , m_previews(previews)
    , m_pGuiHop(new QObject(window))
    , m_nLastFileTypeId(FirstHandedOutTypeId)
{
}

ResultIndex::~ResultIndex()
{
    // Only the file-type records go here; entries and chains are freed by FreeResults.
    DropFileTypeRecords();
}

// --- locked access ---

QList<DosDirRef *> ResultIndex::ChildrenOf(uint64_t key) const
{
    // Each reader copies its result out under the lock, so callers get a snapshot. The DosDirRef
    // pointers inside are valid only until FreeResults.
    return Locked([&] { return theApp.g_ChildrenByParent.values(key); });
}

QList<DosDirRef *> ResultIndex::EntriesOfType(uint64_t typeId) const
{
    return Locked([&] { return theApp.g_EntriesByType.values(typeId); });
}

QList<uint64_t> ResultIndex::TypesOfCategory(uint64_t categoryId) const
{
    return Locked([&] { return theApp.g_TypesByCategory.values(categoryId); });
}

QList<uint64_t> ResultIndex::EntryIds() const
{
    return Locked([&] { return theApp.g_EntryById.keys(); });
}

QList<uint64_t> ResultIndex::PreviewCandidates() const
{
    return Locked([&] { return theApp.g_PreviewCandidates; });
}

DosDirRef *ResultIndex::EntryRef(uint64_t id) const
{
    return Locked([&] { return theApp.g_EntryById.value(id, nullptr); });
}

uint64_t ResultIndex::ParentOf(uint64_t id) const
{
    // An unknown id reads as parent 0.
    return Locked([&] { return theApp.g_ParentById.value(id); });
}

QString ResultIndex::NameOf(uint64_t id) const
{
    // An unknown id reads as an empty name.
    return Locked([&] { return theApp.g_NameById.value(id); });
}

bool ResultIndex::Empty() const
{
    return Locked([&] { return theApp.g_EntryById.isEmpty(); });
}

uint32_t ResultIndex::InsertedCount() const
{
    return Locked([&] { return m_nInsertedCount; });
}

void ResultIndex::FileEntry(uint64_t id, DosDirRef *ref)
{
    // Ids are unique within a scan; a repeated one keeps the holder it replaces for the release.
    if (DosDirRef *old = theApp.g_EntryById.value(id, nullptr))
        m_ReplacedRefs.append(old);
    // Every caller in this file holds g_ResultsLock here.
    theApp.g_EntryById.insert(id, ref);
}

// --- folder-tree rows ---

QTreeWidgetItem *ResultIndex::FolderRow(uint64_t id) const
{
    // Null for an id without a row, such as a folder whose parent row was never made.
    return m_FolderRows.value(id, nullptr);
}

void ResultIndex::ForgetFolderRows()
{
    m_FolderRows.clear();
}

void ResultIndex::RenewFolderRows()
{
    // Rebuilt in pre-order, so among repeated ids the first row in tree order wins, as in
    // MakeFolderRow. The root pointer becomes the first top-level row, or null when the tree is
    // empty.
    ForgetFolderRows();
    for (QTreeWidgetItemIterator it(m_ui.LeftTree); *it; ++it) {
        const uint64_t id = (*it)->text(1).toULongLong();
        if (!m_FolderRows.contains(id))
            m_FolderRows.insert(id, *it);
    }
    theApp.g_pRootItem = m_ui.LeftTree->topLevelItem(0);
}

// --- the root's caption ---

QString ResultIndex::RootCaption(RootKind kind)
{
    // Without a drive, or without its detail, file-type trees get an empty caption and other trees
    // get Root.
    const DriveEntry *drive = g_pSelectedDrive;
    const bool fileTypeTree = kind == RootKind::FileTypes;
    const QString fallback = fileTypeTree ? QString() : tr("Root");
    if (!drive)
        return fallback;
    switch (drive->Kind) {
    case FixedDisk: {
        const DiskDetail *disk = DiskDetailOf(drive);
        // A disk without a model is called what the drive page called it ("vda (/dev/vda)"); one
        // without identity and name (sysfs gave none) reads as an empty model and serial.
        const DiskIdentity *identity = disk ? disk->Identity : nullptr;
        const QString shownName = FieldText(drive->Name);
        // A blank model with the name "vda (/dev/vda)" gives that name. A model "Disk X" with
        // serial "S1" gives "Disk X (S1)".
        if ((!identity || FieldText(identity->Model, sizeof identity->Model).trimmed().isEmpty()) &&
            !shownName.isEmpty())
            return shownName;
        if (!identity)
            return QStringLiteral(" ()");
        return FieldText(identity->Model, sizeof identity->Model) + QStringLiteral(" (") +
               FieldText(identity->Serial, sizeof identity->Serial) + QLatin1Char(')');
    }
    case Volume: {
        const VolumeDetail *volume = VolumeDetailOf(drive);
        if (!volume)
            return fallback;
        // Backslashes are stripped from the root path: the label "Data" with root "D:\" gives
        // "Data (D:)".
        return FieldText(volume->Label) + QStringLiteral(" (") +
               FieldText(volume->RootPath).remove(QLatin1Char('\\')) + QLatin1Char(')');
    }
    case RemovableDisk:
        // A removable disk shows its name, except in the file-system tree, which says Root.
        return kind == RootKind::FileSystem ? fallback : FieldText(drive->Name);
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage: {
        const QString name = FieldText(drive->Name);
        // Image kinds show the image's bare file name; the file-type tree gets the full name.
        return fileTypeTree ? name : QFileInfo(name).fileName();
    }
    default:
        return fallback;
    }
}

// --- a new scan ---

void ResultIndex::ResetForNewScan()
{
    {
        // Handed-out type ids start again with the counter, so the table that names them must too.
        QMutexLocker lock(&theApp.g_ResultsLock);
        m_nInsertedCount = 0;
        m_nPreviewCandidateCount = 0;
        m_nLastFileTypeId = FirstHandedOutTypeId;
        theApp.g_FileTypeIdByExtension.clear();
        theApp.g_pRootItem = nullptr;
        // The chain pointers are nulled here, not freed; freeing belongs to FreeResults.
        theApp.g_pFirstEntry = nullptr;
        theApp.g_pLastEntry = nullptr;
        theApp.g_pFolderCountsHead = nullptr;
        theApp.g_pFolderCountsTail = nullptr;
    }
    ForgetFolderRows();
    // The folder icons are loaded once per scan and shared by every row MakeFolderRow makes.
    const QString folder = SetPicturePath(QStringLiteral("img_Folder"));
    const QString deleted = SetPicturePath(QStringLiteral("img_FolderDeleted"));
    m_FolderIcon = folder.isEmpty() ? QIcon() : QIcon(folder);
    m_DeletedFolderIcon = deleted.isEmpty() ? QIcon() : QIcon(deleted);
    // The preview setting holds for the whole scan.
    m_bPreviewDuringScan = ReadUserBool(UserSettingsKey::ShowPreviewDuringScanning);
}

// --- file-system scans ---

void ResultIndex::CreateRootEntry(ScanResultsSink::FsCode fsCode)
{
    uint64_t id = 0;
    uint64_t parent = 0;
    // The root row is made on the GUI thread. Then, under the lock, comes the root record that
    // starts the entry chain, with its holder filed under the parent id; g_EntryIds restarts with
    // the root's id.
    RootIds(fsCode, id, parent);
    const QString caption = RootCaption(RootKind::FileSystem);

    QTreeWidgetItem *item = OnGuiThread([&] {
        auto *root = new QTreeWidgetItem(m_ui.LeftTree);
        root->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        root->setText(0, caption);
        root->setTextAlignment(0, Qt::AlignVCenter);
        const int icon = Scaled(16, ScreenFactor());
        m_ui.LeftTree->setIconSize(QSize(icon, icon));
        root->setCheckState(0, Qt::Unchecked);
        root->setIcon(0, SetIcon(QStringLiteral("img_Folder")));
        root->setSizeHint(0, QSize(RowEdge(), RowEdge()));
        if (!caption.isEmpty())
            root->setToolTip(0, PlainToolTip(caption));
        root->setText(1, QString::number(id));
        root->setText(2, QString::number(parent));
        root->setFont(0, RowFont());
        root->setFont(1, RowFont());
        root->setExpanded(true);
        // The root always takes the id in the hash, replacing any earlier row for it.
        m_FolderRows.insert(id, root);
        return root;
    });

    QMutexLocker lock(&theApp.g_ResultsLock);
    auto *record = new DosDir{};
    record->nId = id;
    record->nParentId = parent;
    record->bAttributes = FatAttribute::Folder;
    record->bMarkNormal = MarkState::Unmarked;
    record->pTreeItem = item;
    // A second root in one scan restarts the chain; the older one is kept for the release.
    if (theApp.g_pFirstEntry)
        m_OldChains.append(theApp.g_pFirstEntry);
    theApp.g_pFirstEntry = record;
    theApp.g_pLastEntry = record;
    theApp.g_pRootItem = item;

    auto *ref = new DosDirRef(*record, caption);
    ref->pEntry->pTreeItem = item;
    theApp.g_ChildrenByParent.insert(parent, ref);
    theApp.g_ParentById.insert(id, parent);
    FileEntry(id, ref);
    theApp.g_EntryIds.clear();
    theApp.g_EntryIds.append(id);
}

QTreeWidgetItem *ResultIndex::MakeFolderRow(uint64_t parentId, uint64_t id, const QString &name, bool deleted)
{
    QTreeWidgetItem *parent = m_FolderRows.value(parentId, nullptr);
    // A folder whose parent has no row yet gets no row of its own. AddFoundEntry still files the
    // entry, with a null tree item.
    if (!parent)
        return nullptr;
    // Dressed before it joins the tree, so the view hears of it once.
    auto *row = new QTreeWidgetItem;
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->setText(0, name);
    row->setCheckState(0, Qt::Unchecked);
    row->setIcon(0, deleted ? m_DeletedFolderIcon : m_FolderIcon);
    row->setText(1, QString::number(id));
    row->setText(2, QString::number(parentId));
    row->setText(5, QStringLiteral("0"));
    const int edge = RowEdge();
    for (int column = 0; column <= 5; ++column) {
        row->setFont(column, RowFont());
        row->setSizeHint(column, QSize(edge, edge));
    }
    parent->addChild(row);
    // Rows of equal ids: the first one made keeps the id, as a walk in tree order would find it.
    if (!m_FolderRows.contains(id))
        m_FolderRows.insert(id, row);
    // Column 0 is widened to 700 scaled pixels for each new folder row.
    m_ui.LeftTree->setColumnWidth(0, Scaled(700, ScreenFactor()));
    return row;
}

void ResultIndex::AddFoundEntry(DosDir *entry, const char16_t *name, ScanResultsSink::FsCode fsCode,
                                ScanResultsSink::EntryKind kind)
{
    if (!entry)
        return;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // The first insertion of a scan decides the list modes: only walked entries enable them.
        if (m_nInsertedCount == 0)
            theApp.g_bListModesEnabled = kind == ScanResultsSink::KindWalked ? 1 : 0;
    }
    entry->bMarkNormal = MarkState::Unmarked;
    const bool folder = entry->bAttributes & FatAttribute::Folder;
    // Deleted files of size zero are dropped before anything is recorded.
    if (!folder && entry->bDeleted && entry->nSize == 0)
        return;
    // exFAT attributes are reduced to Folder or Archive, so each exFAT file carries Archive for
    // IsKeptFile and the list counts.
    if (fsCode == ScanResultsSink::FsExFat)
        entry->bAttributes = folder ? FatAttribute::Folder : FatAttribute::Archive;

    // An empty name is filed under the decimal id; the caller's buffer is left as it is.
    const size_t length = WideStrLen255(name);
    // For example, an entry with id 42 and no name is filed as "42".
    const QString text = length ? QString::fromUtf16(name, qsizetype(length)) : QString::number(entry->nId);

    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // With no chain, meaning no root has been made, the entry is dropped. This is checked
        // again under the lock below, because the GUI hop and the probe run unlocked in between.
        if (!theApp.g_pLastEntry)
            return;
    }

    QTreeWidgetItem *row = nullptr;
    if (folder) {
        const uint64_t parentId = entry->nParentId;
        const uint64_t id = entry->nId;
        const bool deleted = entry->bDeleted;
        row = OnGuiThread([&] { return MakeFolderRow(parentId, id, text, deleted); });
    }

    if (entry->bDeleted)
        ProbeCameraPhoto(entry, text, fsCode);

    DosDirRef *ref = nullptr;
    uint64_t category = 0;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (!theApp.g_pLastEntry)
            return;
        // The chain gets its own copy; the caller's entry stays the caller's.
        DosDir *node = AppendToChain(*entry);
        ++m_nInsertedCount;

        uint64_t type = 0;
        if (!folder) {
            category = ExtensionToMediaCategory(text);
            type = FileTypeIdLocked(text);
        }
        // A file enters the file-type tree only when both its extension's media category and its
        // type id are nonzero.
        const bool typed = category && type;
        if (typed) {
            node->bFileListDepth = 3;
            node->nFileListId = node->nId;
            node->nFileTypeId = type;
            node->bMarkFileList = MarkState::Unmarked;
            // Each type id joins g_TypeIdList and g_TypesByCategory once, with its first file.
            if (!theApp.g_TypeIdList.contains(uint32_t(type))) {
                theApp.g_TypeIdList.append(uint32_t(type));
                theApp.g_TypesByCategory.insert(category, type);
            }
            theApp.g_CategorySet.insert(category, category);
            theApp.g_ParentById.insert(node->nFileListId, node->nFileTypeId);
        }
        ref = new DosDirRef(*node, text);
        ref->pEntry->pTreeItem = row;
        node->pTreeItem = row;
        theApp.g_EntryIds.append(node->nId);
        if (typed) {
            theApp.g_EntriesByType.insert(type, ref);
            // A typed file is a child of both its type id and its folder, so lookups by either
            // parent find it.
            theApp.g_ChildrenByParent.insert(type, ref);
        }
        theApp.g_ChildrenByParent.insert(node->nParentId, ref);
        theApp.g_ParentById.insert(node->nId, node->nParentId);
        FileEntry(node->nId, ref);
        if (!folder)
            theApp.g_NameById.insert(node->nId, text);

        // Per scan, at most ten JPEG files with a media category and at least 512 bytes become
        // preview candidates; the counter restarts in ResetForNewScan.
        if (category && m_nPreviewCandidateCount < 10 && node->nSize >= 512 && IsJpegFileName(text)) {
            theApp.g_PreviewCandidates.append(node->nId);
            ++m_nPreviewCandidateCount;
        }
    }

    // Photos of at most 0x500000 bytes (5 MiB) are counted, and every 512th one goes to the
    // preview worker. This happens only if the setting was on at scan start.
    if (m_bPreviewDuringScan && category && entry->nSize <= 0x500000 &&
        ThumbnailGroupOf(text) == MediaCategoryPhotos) {
        ++m_nScanPhotoCounter;
        if (m_nScanPhotoCounter % 512 == 0)
            m_previews.StartPreview(ref->pEntry, int(fsCode));
    }
}

void ResultIndex::ProbeCameraPhoto(DosDir *entry, const QString &name, ScanResultsSink::FsCode fileSystem)
{
    // Results loaded from a scan-information file are not probed, unless this run wrote one.
    if (theApp.g_bScanInfoSaved && !g_bScanInfoWritten)
        return;
    if (!entry->bDeleted || !IsCameraPhotoFileName(name))
        return;
    // The drive number is fetched through the GUI thread. The probe then runs through WindowReads,
    // and this call waits for it.
    const uint8_t drive = OnGuiThread([] { return SourceDriveNumber(g_pSelectedDrive); });
    // The scanners insert on their own threads; an insertion in the GUI thread (a test's) reads on
    // a thread of the pool all the same, while the window serves its events.
    WindowReads reads(m_pGuiHop);
    reads.Wait([entry, fileSystem, drive] { ProbeCameraPhotoPreviews(*entry, fileSystem, drive); });
}

void ResultIndex::FreeResults()
{
    // A preview of the scan reads what is freed here.
    m_previews.WaitForPreview();
    DropFileTypeRecords();
    QMutexLocker lock(&theApp.g_ResultsLock);
    // g_EntryById is emptied before its holders are deleted, so no later lookup can reach a freed
    // holder.
    const QHash<uint64_t, DosDirRef *> entries = std::exchange(theApp.g_EntryById, {});
    for (DosDirRef *ref : entries)
        delete ref;
    // These are holders that g_EntryById stopped pointing at when an id repeated.
    qDeleteAll(m_ReplacedRefs);
    m_ReplacedRefs.clear();
    lock.unlock();
    FreeFolderCounts();
    lock.relock();
    if (theApp.g_pDosPartition)
        theApp.g_pDosPartition->Reset();
    if (theApp.g_pExFat)
        theApp.g_pExFat->Reset();
    if (theApp.g_pNtfs)
        theApp.g_pNtfs->Reset();
    theApp.g_ParentById.clear();
    theApp.g_BadSectorList.clear();
    theApp.g_FoundSectors.clear();
    theApp.g_ChildrenByParent.clear();
    theApp.g_NameById.clear();
    theApp.g_TypesByCategory.clear();
    theApp.g_CategorySet.clear();
    theApp.g_EntriesByType.clear();
    theApp.g_EntryIds.clear();
    theApp.g_TypeIdList.clear();
    theApp.g_PreviewCandidates.clear();
    // Nothing reads the chain once its indexes are gone: free it with them.
    FreeChain(theApp.g_pFirstEntry);
    for (DosDir *head : std::as_const(m_OldChains))
        FreeChain(head);
    m_OldChains.clear();
    theApp.g_pFirstEntry = nullptr;
    theApp.g_pLastEntry = nullptr;
    theApp.g_pRootItem = nullptr;
}

// --- the raw scan's tree ---

QTreeWidgetItem *ResultIndex::MakeRawRootItem(const QString &caption)
{
    auto *root = new QTreeWidgetItem(m_ui.LeftTree);
    // The raw root is filed under RawRootId with parent text 0, and it becomes g_pRootItem.
    DressRow(root, caption, RawRootId, QStringLiteral("0"));
    const int icon = Scaled(16, ScreenFactor());
    m_ui.LeftTree->setIconSize(QSize(icon, icon));
    root->setIcon(0, SetIcon(QStringLiteral("img_Folder")));
    root->setExpanded(true);
    m_FolderRows.insert(RawRootId, root);
    theApp.g_pRootItem = root;
    return root;
}

void ResultIndex::SetRawRoot()
{
    const QString caption = RootCaption(RootKind::Raw);
    QTreeWidgetItem *item = OnGuiThread([&] { return MakeRawRootItem(caption); });
    // Unlike CreateRootEntry, the record's parent stays 0 and it is filed under 0. An existing
    // chain is kept in m_OldChains for the release.
    QMutexLocker lock(&theApp.g_ResultsLock);
    if (theApp.g_pFirstEntry)
        m_OldChains.append(theApp.g_pFirstEntry);
    auto *record = new DosDir{};
    record->nId = RawRootId;
    record->bAttributes = FatAttribute::Folder;
    record->bMarkNormal = MarkState::Unmarked;
    record->pTreeItem = item;
    theApp.g_pFirstEntry = record;
    theApp.g_pLastEntry = record;
    auto *ref = new DosDirRef(*record, caption);
    theApp.g_ChildrenByParent.insert(0, ref);
    FileEntry(RawRootId, ref);
    theApp.g_ParentById.insert(RawRootId, 0);
    theApp.g_EntryIds.clear();
    theApp.g_EntryIds.append(RawRootId);
}

QTreeWidgetItem *ResultIndex::MakeRawCategoryItem(char type, uint64_t id)
{
    // The root item is first set back to the raw root, since MakeRawFolderItem may have left it
    // pointing at a category row.
    if (QTreeWidgetItem *root = m_FolderRows.value(RawRootId, nullptr))
        theApp.g_pRootItem = root;
    // Types other than 1, 2 and 3 get an empty caption.
    const QString caption = type == 1   ? tr("Photos")
                            : type == 2 ? tr("Audio")
                            : type == 3 ? tr("Video")
                                        : QString();
    QTreeWidgetItem *parent = theApp.g_pRootItem;
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_ui.LeftTree);
    DressRow(item, caption, id, QString::number(RawRootId));
    item->setIcon(0, SetIcon(CategoryFolderPicture(type)));
    item->setExpanded(true);
    if (!m_FolderRows.contains(id))
        m_FolderRows.insert(id, item);
    return item;
}

void ResultIndex::SetRawCategory(char bType, uint bFileId)
{
    QTreeWidgetItem *item = OnGuiThread([&] { return MakeRawCategoryItem(bType, bFileId); });
    // The caption is read back from the row, so the holder carries the translated name.
    const QString caption = item->text(0);
    QMutexLocker lock(&theApp.g_ResultsLock);
    // The record lives on the stack. Only the holder made from it is kept, and it is not linked
    // into the entry chain.
    DosDir record{};
    record.nId = bFileId;
    record.nParentId = RawRootId;
    record.bAttributes = FatAttribute::Folder;
    record.bMarkNormal = MarkState::Unmarked;
    record.bCategory = uint8_t(bType);
    record.pTreeItem = item;
    auto *ref = new DosDirRef(record, caption);
    theApp.g_ChildrenByParent.insert(RawRootId, ref);
    FileEntry(bFileId, ref);
    theApp.g_ParentById.insert(bFileId, RawRootId);
    theApp.g_EntryIds.append(bFileId);
}

QTreeWidgetItem *ResultIndex::MakeRawFolderItem(const DosDir &folder, const QString &name, char type)
{
    const int icon = Scaled(16, ScreenFactor());
    m_ui.LeftTree->setIconSize(QSize(icon, icon));
    const uint64_t categoryId = RawCategoryId(type);
    // A type's first folder makes its category row on demand, and the category becomes
    // g_pRootItem. If no row appears, the folder hangs under the old root item, or at top level.
    QTreeWidgetItem *parent = m_FolderRows.value(categoryId, nullptr);
    if (parent) {
        if (!parent->isExpanded())
            parent->setExpanded(true);
    } else {
        SetRawCategory(type, uint(categoryId));
        parent = m_FolderRows.value(categoryId, nullptr);
        if (parent)
            theApp.g_pRootItem = parent;
        else
            parent = theApp.g_pRootItem;
    }
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_ui.LeftTree);
    DressRow(item, name, folder.nId, QString::number(categoryId));
    item->setIcon(0, SetIcon(CategoryFolderPicture(type)));
    item->setToolTip(0, PlainToolTip(name));
    if (!m_FolderRows.contains(folder.nId))
        m_FolderRows.insert(folder.nId, item);
    m_ui.LeftTree->setColumnWidth(0, Scaled(700, ScreenFactor()));
    return item;
}

void ResultIndex::AddRawFolder(void *myEntry, const QString &bFileName, char bFileType)
{
    // Both flags are cleared on each call before the entry is checked.
    theApp.g_bTreeItemAdded = 0;
    theApp.g_bListModesEnabled = 0;
    if (!myEntry)
        return;
    auto *entry = static_cast<DosDir *>(myEntry);
    entry->bCategory = uint8_t(bFileType);
    // Work goes on a copy taken after the category is set; the caller's entry is not filed.
    const DosDir copy = *entry;
    QTreeWidgetItem *item = OnGuiThread([&] { return MakeRawFolderItem(copy, bFileName, bFileType); });
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        auto *ref = new DosDirRef(copy, bFileName);
        ref->pEntry->pTreeItem = item;
        theApp.g_ChildrenByParent.insert(copy.nParentId, ref);
        FileEntry(copy.nId, ref);
        theApp.g_ParentById.insert(copy.nId, copy.nParentId);
        theApp.g_EntryIds.append(copy.nId);
    }
    // Wakes the scan that waits for the folder (RawFileSys).
    theApp.AckTreeItem();
}

namespace {
// "JPEG (12)": the caption's text before its first " (", then the count.
QString CountedCaption(const QString &caption, uint64_t count)
{
    // Splitting at " (" lets a new count replace the old one: "JPEG (12)" with 15 gives "JPEG
    // (15)". An empty caption gives " (15)".
    const QStringList parts = caption.split(QStringLiteral(" ("), Qt::SkipEmptyParts);
    const QString base = parts.isEmpty() ? caption : parts.first();
    return base + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}
} // namespace

void ResultIndex::ShowFolderCounts()
{
    // The scan goes on appending and counting: take the counts under the lock, then show them.
    std::vector<std::pair<uint64_t, uint32_t>> counts;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (const FolderCountNode *node = theApp.g_pFolderCountsHead; node; node = node->pNext)
            counts.emplace_back(node->nFolderId, node->nCount);
    }
    for (const auto &[id, count] : counts) {
        QTreeWidgetItem *item = m_FolderRows.value(id, nullptr);
        // Column 8 keeps the count last shown, and a row is rewritten only when its count changed.
        if (!item || item->text(8).toULongLong() == count)
            continue;
        item->setText(8, QString::number(count));
        item->setText(0, CountedCaption(item->text(0), count));
    }
    for (uint64_t categoryId :
         {RawCategoryFolderIdPhoto, RawCategoryFolderIdAudio, RawCategoryFolderIdVideo}) {
        QTreeWidgetItem *category = m_FolderRows.value(categoryId, nullptr);
        if (!category)
            continue;
        // Each category's total is the sum of its direct children's column 8, recomputed on every
        // call. Folders at 3 and 9 give "Photos (12)".
        uint64_t sum = 0;
        for (int i = 0; i < category->childCount(); ++i)
            sum += category->child(i)->text(8).toULongLong();
        category->setText(8, QString::number(sum));
        category->setText(0, CountedCaption(category->text(0), sum));
    }
}
