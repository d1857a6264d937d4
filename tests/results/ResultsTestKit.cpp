/*
 * Test helpers for the results window. They set up a single fake selected drive or disk image in
 * the global drive list, make a freshly reset ScanResults, and feed it FAT entries along with the
 * found totals. Other helpers wait for the global fill and extract flags to drop, check or empty
 * the shared result store under g_ResultsLock, find tree rows and the points to click on them, and
 * screenshot a widget. SelectDrive and AddImage both clear the drive lists first, so each call
 * leaves the selected drive as the only entry.
 */
#include "ResultsTestKit.h"

#include "carving/RawFileSys.h"
#include "media/DosDir.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "results/ResultViews.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstring>
#include <string>

// Disk kinds get a disk detail, optical images get none, and every other kind gets a volume detail
// with the given partition type and family; all use 512-byte sectors. The entry becomes
// g_pSelectedDrive.
DriveEntry *SelectDrive(uint8_t kind, uint8_t partitionType, uint8_t family)
{
    FreeDriveLists();
    DriveEntry *entry = AppendDriveEntry(kind);
    switch (kind) {
    case FixedDisk:
    case RemovableDisk:
    case FixedDiskImage:
    case RemovableDiskImage: {
        DiskDetail *disk = AttachDiskDetail(entry);
        disk->BytesPerSector = 512;
        disk->DriveNumber = 0x9F; // no such disk
        break;
    }
    case OpticalImage:
        break;
    default: {
        VolumeDetail *volume = AttachVolumeDetail(entry);
        volume->PartitionType = partitionType;
        volume->FsFamily = family;
        volume->BytesPerSector = 512;
        volume->IoDrive = 0x7E; // no such volume
        break;
    }
    }
    g_pSelectedDrive = entry;
    return entry;
}

std::unique_ptr<ScanResults> NewWindow()
{
    auto window = std::make_unique<ScanResults>();
    // Reset before returning, so each window starts in the state of a new scan.
    window->ResetForNewScan();
    return window;
}

// Polls done, running events for up to 20 ms and then sleeping 2 ms, until it holds or more than
// ms have passed. It is checked before the clock, so a condition that is already true returns true
// even with ms at 0.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void SettleScanEnd(int ms)
{
    // The result is ignored: the extra wait follows whether or not the flags dropped in time.
    WaitFor([] { return !g_bFillingView && !g_bExtracting; });
    QTest::qWait(ms);
    // On a busy machine the wait may be over before its last turn of the event loop.
    QCoreApplication::processEvents();
}

bool StoreEmpty()
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    // True only if every map, list and pointer of the store is empty, read under the lock.
    return theApp.g_EntryById.isEmpty() && theApp.g_ChildrenByParent.isEmpty() && theApp.g_ParentById.isEmpty() &&
           theApp.g_EntryIds.isEmpty() && theApp.g_NameById.isEmpty() && theApp.g_TypesByCategory.isEmpty() &&
           theApp.g_CategorySet.isEmpty() && theApp.g_EntriesByType.isEmpty() && theApp.g_TypeIdList.isEmpty() &&
           theApp.g_PreviewCandidates.isEmpty() && !theApp.g_pFirstEntry && !theApp.g_pLastEntry &&
           !theApp.g_pFolderCountsHead;
}

void FreeStoreLeftovers()
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    // The values held by g_EntryById are deleted, and the linked list from g_pFirstEntry is walked
    // separately.
    qDeleteAll(theApp.g_EntryById);
    theApp.g_EntryById.clear();
    for (DosDir *d = theApp.g_pFirstEntry; d;) {
        // pNext is read before the node is deleted.
        DosDir *next = d->pNext;
        delete d;
        d = next;
    }
    theApp.g_pFirstEntry = theApp.g_pLastEntry = nullptr;
    theApp.g_ChildrenByParent.clear();
    theApp.g_ParentById.clear();
    theApp.g_EntryIds.clear();
    theApp.g_NameById.clear();
    theApp.g_TypesByCategory.clear();
    theApp.g_CategorySet.clear();
    theApp.g_EntriesByType.clear();
    theApp.g_TypeIdList.clear();
    theApp.g_PreviewCandidates.clear();
    // The results lock is released before the folder counts are freed.
    lock.unlock();
    FreeFolderCounts();
}

// Serializes a volume detail with a fixed root path and size text into a zero-filled buffer of
// VolumeDetailSize bytes; the end sector equals the sector count.
QByteArray VolumeDetailBytes(uint64_t sectors, const QString &fileSystem, uint8_t family, uint8_t partitionType)
{
    VolumeDetail detail;
    SetFieldText(detail.RootPath, QStringLiteral("E:\\"));
    SetFieldText(detail.FileSystemName, fileSystem);
    SetFieldText(detail.SizeText, QStringLiteral("34 MB"));
    detail.FsFamily = family;
    detail.PartitionType = partitionType;
    detail.BytesPerSector = 512;
    detail.TotalSectors = sectors;
    detail.EndSector = sectors;
    QByteArray b(int(DriveLayout::VolumeDetailSize), 0);
    SerializeVolumeDetail(detail, reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

// Writes content to path, replacing the file, then registers it as an image. Returns null if the
// file cannot be opened or the image is not Added; otherwise it turns on image mode and selects
// the image.
DriveEntry *AddImage(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(content);
    f.close();
    FreeDriveLists();
    if (AddImageFileEntry(path) != ImageFileCheck::Added)
        return nullptr;
    g_pSelectedDrive = g_pDriveList;
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    return g_pSelectedDrive;
}

void InsertFatScan(ScanResults &w, const QList<FoundEntry> &entries)
{
    w.CreateRootEntry(ScanResultsSink::FsFat);
    uint64_t bytes = 0;
    uint32_t files = 0;
    uint32_t folders = 0;
    for (const FoundEntry &e : entries) {
        DosDir d{};
        d.nId = e.id;
        d.nParentId = e.parent;
        d.bAttributes = e.attributes;
        d.nSize = e.size;
        d.nStart = e.start;
        d.bDeleted = e.deleted;
        d.bCarved = e.carved;
        // The name goes into a 260-unit UTF-16 buffer, and at most 259 units are copied, so a
        // terminator is always left: a 300-character name keeps its first 259.
        std::u16string buffer(260, u'\0');
        const QString name = QString::fromUtf8(e.name);
        std::memcpy(buffer.data(), name.utf16(), size_t(qMin<qsizetype>(name.size(), 259)) * 2);
        w.AddFoundEntry(&d, buffer.data(), ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
        // Only files add to the byte total. The three totals replace any earlier global values.
        if (e.attributes & FatAttribute::Folder) {
            ++folders;
        } else {
            ++files;
            bytes += e.size;
        }
    }
    theApp.g_nFilesFound = files;
    theApp.g_nTotalBytesFound = bytes;
    theApp.g_nFoldersFound = folders;
}

DosDir *StoredEntry(uint64_t id)
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    // An unknown id gives null. The entry pointer is returned after the lock is released.
    DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
    return ref ? ref->pEntry : nullptr;
}

QTreeWidgetItem *RowWith(QTreeWidget *tree, int column, const QString &text)
{
    // Depth-first over every row, expanded or not; the first exact match wins.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(column) == text)
            return *it;
    return nullptr;
}

QPoint NamePoint(QTreeWidget *tree, QTreeWidgetItem *row)
{
    const QRect rect = tree->visualItemRect(row);
    // 60 px in from the row's left edge at its vertical middle, so a click lands on the name and
    // not on the check box.
    return QPoint(rect.left() + 60, rect.center().y());
}

// Asks the tree's own style where the check indicator of a row with check box, text and icon lies,
// so the point follows whichever style is in use.
QPoint CheckBoxPoint(QTreeWidget *tree, QTreeWidgetItem *row)
{
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(row);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                      QStyleOptionViewItem::HasDecoration;
    option.widget = tree;
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
}

bool Snap(QWidget *w, const QString &file)
{
    w->show();
    w->raise();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    // The extra 300 ms lets painting finish. The whole screen is then grabbed within the frame
    // rect, title bar included; the size is printed and the result of save is returned.
    QTest::qWait(300);
    const QRect r = w->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    std::printf("%s %dx%d\n", qPrintable(file), shot.width(), shot.height());
    return shot.save(file);
}
