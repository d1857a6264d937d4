// The result store of the results window: root entries, found-entry insertion (also from a worker
// thread), the file-type catalogue and tree, the raw scan's tree, icons and size texts.

#include "ResultsTestKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "results/ItemIcons.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"
#include "recovery/SaveSources.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QLabel>
#include <QHashSeed>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidgetItemIterator>

#include <atomic>
#include <cstring>
#include <tuple>

namespace {

// Builds a zeroed DosDir with only the id, parent id, attribute byte, size and deleted flag filled
// in; start cluster, marks and links stay zero, so tests that need them set those fields after the
// call.
DosDir Entry(uint64_t id, uint64_t parent, uint8_t attributes, uint64_t size = 0, uint8_t deleted = 0)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = attributes;
    d.nSize = size;
    d.bDeleted = deleted;
    return d;
}

// Passes a name to AddFoundEntry the way a scanner does, in a 260-unit UTF-16 buffer copied from
// the QString. The DosDir is taken by value, so any change AddFoundEntry makes to it is not
// visible to the caller.
void Add(ScanResults &w, DosDir d, const QString &name, ScanResultsSink::FsCode fs = ScanResultsSink::FsFat,
         ScanResultsSink::EntryKind kind = ScanResultsSink::KindWalked)
{
    // The buffer starts all zeros, so whatever is copied in below is always followed by a
    // terminator.
    std::u16string buffer(260, u'\0');
    // At most 259 units are copied, so unit 259 stays zero; a 300-character name arrives as 259
    // units. The count is doubled because memcpy counts bytes and each UTF-16 unit is two.
    std::memcpy(buffer.data(), name.utf16(), size_t(std::min<qsizetype>(name.size(), 259)) * 2);
    w.AddFoundEntry(&d, buffer.data(), fs, kind);
}

// Returns the column-0 texts of the direct children only, in row order, so tests can compare one
// level of the tree's shape at a time.
QStringList Captions(QTreeWidgetItem *parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

// Runs `body` on a thread of its own and waits for it while serving the window's calls.
void OnWorker(const std::function<void()> &body)
{
    // The thread is deleted only after isFinished() reports true, because destroying a QThread
    // that is still running is not allowed.
    QThread *thread = QThread::create(body);
    thread->start();
    QVERIFY(WaitFor([thread] { return thread->isFinished(); }));
    delete thread;
}

// A FAT volume of 1 KiB clusters held in memory (cluster 2 at byte 0).
class PictureVolume : public ClusterSaveSource
{
public:
    // The geometry below gives 2 sectors of 512 bytes, so each cluster is 1 KiB.
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return 2; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    // Describes every file as one contiguous run that starts at its first cluster and covers its
    // size rounded up to whole clusters. For example, 1025 bytes need 2 clusters and 0 bytes need
    // 0. The boolean argument is ignored.
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool) override
    {
        ClusterRunList runs;
        runs.append(first, (size + 1023) / 1024);
        return runs;
    }
    // Cluster 2 maps to sector 0. Cluster 7 maps to sector 10, which is byte 5120 of m_bytes.
    uint64_t ClusterSector(uint64_t cluster) const override { return (cluster - 2) * 2; }
    // The buffer is cleared first and then only the stored part is copied over it, so reads past
    // the end of m_bytes return zeros and a read never fails.
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        std::memset(buffer, 0, size_t(sectors) * 512);
        const QByteArray part = m_bytes.mid(qsizetype(sector * 512), qsizetype(sectors) * 512);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return true;
    }
    // Grows the store with zero bytes up to the end of the new data, so any gap before that
    // cluster reads back as zeros. For example, Put(7, 300 bytes) makes m_bytes 5420 bytes long.
    void Put(uint64_t cluster, const QByteArray &data)
    {
        const qsizetype at = qsizetype(ClusterSector(cluster) * 512);
        if (m_bytes.size() < at + data.size())
            m_bytes.resize(at + data.size(), '\0');
        m_bytes.replace(at, data.size(), data);
    }

private:
    QByteArray m_bytes;
};

// Encodes an 8×8 image of one colour as PNG bytes, so every pixel of the decoded preview must have
// exactly this colour.
QByteArray SolidPng(const QColor &colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// QtTest runs the private slots in the order they are declared. Each *_data slot supplies the rows
// for the test of the same name, and cleanup runs after every test function, whether it passed or
// failed.
class TestResultsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void rootIdsByFileSystem_data();
    void rootIdsByFileSystem();
    void rootCaptionBySource_data();
    void rootCaptionBySource();
    void insertionRules();
    void emptyNameLeavesCallerBuffer();
    void firstEntryDecidesListModes_data();
    void firstEntryDecidesListModes();
    void previewCandidatesAndScanPreviews();
    void rowsFromWorkerExistWhenCallReturns();

    void catalogue_data();
    void catalogue();
    void handedOutIdsRestartWithTheirTable();
    void fileTypeTreeOrderAndRebuilds_data();
    void fileTypeTreeOrderAndRebuilds();

    void rawTreeFromWorker();
    void rawCountsInCaptions();

    void sizeText_data();
    void sizeText();
    void iconsMakeNoFiles();
    void sortByHiddenColumns();

    void freeResultsEmptiesEverything();
};

void TestResultsStore::initTestCase()
{
    // Test mode points QStandardPaths, and with it QSettings, at test locations. The DPI scale is
    // fixed at 1.0, which iconsMakeNoFiles changes briefly and then puts back.
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
}

void TestResultsStore::cleanup()
{
    // A failed test leaves its results behind; they go here so the next test starts empty.
    FreeStoreLeftovers();
    FreeDriveLists();
    // Clears the global window pointer so that no later test can reach the window made by an
    // earlier one.
    theApp.g_pScanResults = nullptr;
}

// Expected root id, and the parent key it is filed under, for each file-system code. exFAT roots
// at 0 under all-ones, FAT at 1 and NTFS at 5, each under 0. The unknown code 9 falls back to 0
// under 0.
void TestResultsStore::rootIdsByFileSystem_data()
{
    QTest::addColumn<int>("fs");
    QTest::addColumn<quint64>("id");
    QTest::addColumn<quint64>("parent");
    QTest::newRow("FAT") << int(ScanResultsSink::FsFat) << quint64(1) << quint64(0);
    QTest::newRow("NTFS") << int(ScanResultsSink::FsNtfs) << quint64(5) << quint64(0);
    QTest::newRow("exFAT") << int(ScanResultsSink::FsExFat) << quint64(0) << ~quint64(0);
    QTest::newRow("other") << 9 << quint64(0) << quint64(0);
}

// The root must be the only entry in the chain, sit in the children index under its parent key,
// and be the only id handed out. It also gets a "Root" row in the left tree whose column 1 holds
// the id, and FolderRow must find that same row again.
void TestResultsStore::rootIdsByFileSystem()
{
    QFETCH(int, fs);
    QFETCH(quint64, id);
    QFETCH(quint64, parent);
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsCode(fs));
    QVERIFY(theApp.g_pFirstEntry && theApp.g_pFirstEntry == theApp.g_pLastEntry);
    QCOMPARE(theApp.g_pFirstEntry->nId, id);
    QCOMPARE(theApp.g_ChildrenByParent.value(parent)->pEntry->nId, id);
    QCOMPARE(theApp.g_EntryIds, QList<uint64_t>{id});
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("Root"));
    QCOMPARE(root->text(1).toULongLong(), id);
    QCOMPARE(w->FolderRow(id), root);
    w->FreeResults();
}

// Caption rules: a volume shows its label followed by its root letter in parentheses, and the
// label is kept verbatim as plain text even when it looks like markup. An image shows only the
// file-name part of its path. A removable disk keeps "Root". A fixed disk shows the drive's Name,
// or " ()" when it has none.
void TestResultsStore::rootCaptionBySource_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("volume") << int(Volume) << "DATA" << "" << "DATA (E:)";
    QTest::newRow("volume without label") << int(Volume) << "" << "" << " (E:)";
    QTest::newRow("label that looks like markup") << int(Volume) << "<b>R&D</b>" << "" << "<b>R&D</b> (E:)";
    QTest::newRow("image: file name only") << int(VolumeImage) << "" << "/tmp/a/card.img" << "card.img";
    QTest::newRow("removable disk keeps Root") << int(RemovableDisk) << "" << "USB stick" << "Root";
    QTest::newRow("fixed disk without identity") << int(FixedDisk) << "" << "" << " ()";
    QTest::newRow("fixed disk without a model: the drive page's name")
        << int(FixedDisk) << "" << "vda (/dev/vda)" << "vda (/dev/vda)";
}

void TestResultsStore::rootCaptionBySource()
{
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    // VolumeDetailOf yields a detail record only for drive kinds that have one, so the label and
    // root path are set only for volumes.
    DriveEntry *drive = SelectDrive(uint8_t(kind), MbrType::Fat32Lba, FsFamilyCode::Fat);
    if (VolumeDetail *volume = VolumeDetailOf(drive)) {
        SetFieldText(volume->Label, label);
        SetFieldText(volume->RootPath, QStringLiteral("E:\\"));
    }
    SetFieldText(drive->Name, name);
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsFat);
    QCOMPARE(w->LeftTree->topLevelItem(0)->text(0), caption);
    w->ShowDriveInformation(); // no crash for any kind, with or without identity
    w->FreeResults();
}

void TestResultsStore::insertionRules()
{
    auto w = NewWindow();
    Add(*w, Entry(2, 1, FatAttribute::Folder), "early"); // before the root: dropped
    QVERIFY(theApp.g_EntryById.isEmpty());
    w->CreateRootEntry(ScanResultsSink::FsFat);

    // A deleted file of size 0 is not stored at all. Because it is passed by pointer here, the
    // test can also check that its mark was reset to Unmarked.
    DosDir zero = Entry(3, 1, FatAttribute::Archive, 0, 1);
    zero.bMarkNormal = MarkState::Marked;
    std::u16string buffer(260, u'\0');
    std::memcpy(buffer.data(), u"gone.jpg", 16);
    w->AddFoundEntry(&zero, buffer.data(), ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
    QCOMPARE(int(zero.bMarkNormal), int(MarkState::Unmarked));
    QVERIFY(!theApp.g_EntryById.contains(3));

    Add(*w, Entry(4, 1, FatAttribute::Folder, 0, 1), "OLD"); // deleted empty folder: kept
    Add(*w, Entry(5, 4, FatAttribute::Folder), "INNER");
    Add(*w, Entry(6, 99, FatAttribute::Folder), "ORPHAN"); // parent without a row
    Add(*w, Entry(7, 5, FatAttribute::Archive, 2048), "pic.jpg");
    Add(*w, Entry(8, 1, 0x21, 10), "a.txt", ScanResultsSink::FsExFat);
    Add(*w, Entry(9, 1, FatAttribute::Archive, 10), QString(300, QChar('x')));

    QTreeWidgetItem *root = w->FolderRow(1);
    // Only folders get rows in the left tree. ORPHAN has no parent row, and INNER sits under OLD,
    // so the root shows just OLD.
    QCOMPARE(Captions(root), QStringList{"OLD"});
    QCOMPARE(Captions(w->FolderRow(4)), QStringList{"INNER"});
    QVERIFY(!w->FolderRow(6));
    // The orphan is still indexed under its missing parent 99, even though it got no tree row.
    QCOMPARE(theApp.g_ChildrenByParent.value(99)->pEntry->nId, uint64_t(6));
    QCOMPARE(theApp.g_EntryById.value(4)->pEntry->pTreeItem, w->FolderRow(4));
    QCOMPARE(theApp.g_NameById.value(9), QString(255, QChar('x')));
    QCOMPARE(int(theApp.g_EntryById.value(8)->pEntry->bAttributes), int(FatAttribute::Archive));
    // Ids are listed in insertion order. Id 2, added before the root, and the empty deleted file 3
    // are both absent.
    QCOMPARE(theApp.g_EntryIds, (QList<uint64_t>{1, 4, 5, 6, 7, 8, 9}));

    // The typed file: its type is its second parent, looked up second.
    DosDir *typed = theApp.g_EntryById.value(7)->pEntry;
    // The same JPEG type id that catalogue() expects for .jpg names.
    QCOMPARE(typed->nFileTypeId, uint64_t(0x7FFFF5B4));
    QCOMPARE(theApp.g_ParentById.values(7), (QList<uint64_t>{5, 0x7FFFF5B4}));
    // A single-value lookup returns the folder parent 5, not the type id, so code that asks for
    // one parent gets the folder.
    QCOMPARE(theApp.g_ParentById.value(7), uint64_t(5));
    // The type index maps the JPEG type id to this entry's record.
    QCOMPARE(theApp.g_EntriesByType.value(0x7FFFF5B4), theApp.g_EntryById.value(7));

    // The chain runs in insertion order from the root.
    QList<uint64_t> chain;
    // Follows pNext from g_pFirstEntry, so entries that were dropped cannot appear in the list.
    for (DosDir *d = theApp.g_pFirstEntry; d; d = d->pNext)
        chain << d->nId;
    QCOMPARE(chain, (QList<uint64_t>{1, 4, 5, 6, 7, 8, 9}));
    w->FreeResults();
}

void TestResultsStore::emptyNameLeavesCallerBuffer()
{
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsFat);
    DosDir d = Entry(12345, 1, FatAttribute::Archive, 100);
    char16_t name[8] = {}; // shorter than the digits would need with a terminator
    w->AddFoundEntry(&d, name, ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
    // With an empty name, the stored name is the decimal id. The loop below confirms that nothing
    // was written back into the caller's array.
    QCOMPARE(theApp.g_NameById.value(12345), QString("12345"));
    for (char16_t unit : name)
        QCOMPARE(int(unit), 0);
    w->FreeResults();
}

// The list modes are enabled only when the first entry found is a walked one. A later entry of the
// other kind must not flip the setting either way.
void TestResultsStore::firstEntryDecidesListModes_data()
{
    QTest::addColumn<int>("firstKind");
    QTest::addColumn<int>("enabled");
    QTest::newRow("walked first") << int(ScanResultsSink::KindWalked) << 1;
    QTest::newRow("carved first") << int(ScanResultsSink::KindCarved) << 0;
}

void TestResultsStore::firstEntryDecidesListModes()
{
    QFETCH(int, firstKind);
    QFETCH(int, enabled);
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsFat);
    const auto first = ScanResultsSink::EntryKind(firstKind);
    const auto second =
        first == ScanResultsSink::KindWalked ? ScanResultsSink::KindCarved : ScanResultsSink::KindWalked;
    Add(*w, Entry(2, 1, FatAttribute::Archive, 10), "a.jpg", ScanResultsSink::FsFat, first);
    Add(*w, Entry(3, 1, FatAttribute::Archive, 10), "b.jpg", ScanResultsSink::FsFat, second);
    QCOMPARE(int(theApp.g_bListModesEnabled), enabled);
    w->ShowRootChild();
    // The button takes the window's list-mode setting only once ShowRootChild has run.
    QCOMPARE(w->FileListButton->isEnabled(), bool(enabled));
    w->FreeResults();
}

void TestResultsStore::previewCandidatesAndScanPreviews()
{
    // The setting is written before NewWindow so that the window reads it on construction. It is
    // removed right after, so later tests start without it; the window keeps the value it already
    // read.
    QSettings(QStringLiteral("Quarvel"), QStringLiteral("QuarvelDromletPhotoRecoveryInfo"))
        .setValue(QStringLiteral("ShowPreviewDuringScanning"), true);
    auto w = NewWindow();
    QSettings(QStringLiteral("Quarvel"), QStringLiteral("QuarvelDromletPhotoRecoveryInfo"))
        .remove(QStringLiteral("ShowPreviewDuringScanning"));
    w->CreateRootEntry(ScanResultsSink::FsFat);
    // At 511 bytes this file is too small to be a preview candidate; the 512-byte files that
    // follow qualify.
    Add(*w, Entry(2, 1, FatAttribute::Archive, 511), "tiny.jpg");
    for (uint64_t id = 10; id < 21; ++id)
        Add(*w, Entry(id, 1, FatAttribute::Archive, 512), QString("p%1.JPG").arg(id));
    // Eleven files of 512 bytes are added (ids 10 to 20), but the candidate list stops at 10,
    // keeping the earliest ones first.
    QCOMPARE(theApp.g_PreviewCandidates.size(), 10);
    QCOMPARE(theApp.g_PreviewCandidates.first(), uint64_t(10));
    QVERIFY(!theApp.g_PreviewCandidates.contains(2));

    // Photos of at most 5 MiB count; every 512th goes to the preview worker (12 counted so far).
    // Only the 512th has a picture behind it (cluster 7 of the volume): the worker shows it.
    auto volume = std::make_shared<PictureVolume>();
    const QByteArray png = SolidPng(QColor(20, 200, 90));
    volume->Put(7, png);
    PreviewContext context;
    QTemporaryDir folder;
    context.folder = folder.path();
    w->PreviewWorker().SetContext(context, PreviewFit::Natural(), PreviewSources{volume, nullptr, nullptr});
    QSignalSpy pictures(&w->PreviewWorker(), &QPreviewThread::SetPixmap);
    // At 0x500001 bytes this file is one byte over 5 MiB, so it is not counted. The loop then adds
    // 499 bitmaps, bringing the count from 12 to 511.
    Add(*w, Entry(30, 1, FatAttribute::Archive, 0x500001), "big.png");
    for (uint64_t id = 100; id < 100 + 511 - 12; ++id)
        Add(*w, Entry(id, 1, FatAttribute::Archive, 1000), QString("s%1.bmp").arg(id));
    w->PreviewWorker().WaitForPreview();
    // With 511 photos counted, nothing has gone to the preview worker yet.
    QCOMPARE(pictures.count(), 0);
    // The size is the PNG's length and nStart is cluster 7, so the single run covers exactly the
    // bytes that Put stored.
    DosDir last = Entry(9000, 1, FatAttribute::Archive, uint64_t(png.size()));
    last.nStart = 7;
    Add(*w, last, "last.png");
    w->PreviewWorker().WaitForPreview();
    QCOMPARE(pictures.count(), 1);
    QCOMPARE(pictures.first().first().value<QImage>().pixelColor(3, 3), QColor(20, 200, 90));
    // Showing a preview must not leave any file in the context folder.
    QVERIFY(QDir(folder.path()).isEmpty());
    w->FreeResults();
}

void TestResultsStore::rowsFromWorkerExistWhenCallReturns()
{
    auto w = NewWindow();
    ScanResults *window = w.get();
    QList<QTreeWidgetItem *> seen;
    OnWorker([&] {
        window->CreateRootEntry(ScanResultsSink::FsFat);
        for (uint64_t id = 2; id < 40; ++id) {
            Add(*window, Entry(id, id - 1, FatAttribute::Folder), QString("D%1").arg(id));
            // The lookup is done under the results lock because the store is shared with the main
            // thread. The row pointer is read as soon as Add returns, so a null here would mean
            // the call returned before its row existed.
            QMutexLocker lock(&theApp.g_ResultsLock);
            seen << theApp.g_EntryById.value(id)->pEntry->pTreeItem;
        }
    });
    // Ids 2 to 39 give 38 folders, each nested under the one added just before it.
    QCOMPARE(seen.size(), 38);
    for (int i = 0; i < seen.size(); ++i) {
        QVERIFY(seen[i]);
        QCOMPARE(seen[i]->treeWidget(), static_cast<QTreeWidget *>(w->LeftTree));
        QCOMPARE(seen[i]->text(1).toULongLong(), uint64_t(i + 2));
    }
    w->FreeResults();
}

// Extension rules: case does not matter, and only the text after the last dot counts. A trailing
// blank still maps to JPEG but fails both the JPEG and the camera checks. mid and midi share one
// type, and txt is filed as RTF. A name without an extension gets category 0. Unknown extensions,
// and extensions from the user header list, take handed-out ids that start at 0x7FFFCE97 in each
// fresh window. A name ending in a dot is named "OTHER FILES".
void TestResultsStore::catalogue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("category");
    QTest::addColumn<quint64>("type");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("jpeg");
    QTest::addColumn<bool>("camera");
    QTest::newRow("upper JPG") << "IMG_0001.JPG" << quint64(MediaCategoryPhotos) << quint64(0x7FFFF5B4) << "JPEG"
                               << true << true;
    QTest::newRow("lower jpg") << "img_0001.jpg" << quint64(MediaCategoryPhotos) << quint64(0x7FFFF5B4) << "JPEG"
                               << true << true;
    QTest::newRow("trailing blank") << "img.jpg " << quint64(MediaCategoryPhotos) << quint64(0x7FFFF5B4) << "JPEG"
                                    << false << false;
    QTest::newRow("last dot counts") << "photo.backup.nef" << quint64(MediaCategoryPhotos) << quint64(0x7FFFF5A8)
                                     << "NEF" << false << true;
    QTest::newRow("mid alias") << "song.mid" << quint64(MediaCategoryAudio) << quint64(0x7FFFF5CD) << "MIDI" << false
                               << false;
    QTest::newRow("midi") << "song.midi" << quint64(MediaCategoryAudio) << quint64(0x7FFFF5CD) << "MIDI" << false
                          << false;
    QTest::newRow("txt is rtf") << "notes.txt" << quint64(MediaCategoryPhotos) << quint64(0x7FFFF5E8) << "RTF"
                                << false << false;
    QTest::newRow("nrw") << "x.nrw" << quint64(MediaCategoryPhotos) << quint64(0x80003FE0) << "NRW" << false << true;
    QTest::newRow("mqv ends the last run") << "m.mqv" << quint64(MediaCategoryVideo) << quint64(0x7FFFF62C) << "MQV"
                                           << false << false;
    QTest::newRow("no extension") << "README" << quint64(0) << quint64(0x7FFFF606) << "NO EXTENSION FILES" << false
                                  << false;
    QTest::newRow("m4r handed out") << "ring.m4r" << quint64(MediaCategoryAudio) << quint64(0x7FFFCE97) << "M4R"
                                    << false << false;
    QTest::newRow("user type in group 5") << "a.xyz" << quint64(MediaCategoryAudio) << quint64(0x7FFFCE97) << "XYZ"
                                          << false << false;
    QTest::newRow("unknown is a photo") << "a.qqq" << quint64(MediaCategoryPhotos) << quint64(0x7FFFCE97) << "QQQ"
                                        << false << false;
    QTest::newRow("ends with a dot") << "a." << quint64(MediaCategoryPhotos) << quint64(0x7FFFCE97) << "OTHER FILES"
                                     << false << false;
}

void TestResultsStore::catalogue()
{
    QFETCH(QString, name);
    QFETCH(quint64, category);
    QFETCH(quint64, type);
    QFETCH(QString, typeName);
    QFETCH(bool, jpeg);
    QFETCH(bool, camera);
    // A one-entry user header list on the stack is installed before the window is made, so the
    // window sees XYZ in group 5; the original list is put back at the end.
    HeaderEntry user{};
    std::strcpy(user.Extension, "XYZ");
    user.Group = 5;
    HeaderEntry *saved = theApp.g_pHeaderList;
    theApp.g_pHeaderList = &user;
    auto w = NewWindow();
    QCOMPARE(ExtensionToMediaCategory(name), category);
    QCOMPARE(w->GetFileTypeId(name), type);
    // A second lookup returns the same id, so a repeated extension is never given a new one.
    QCOMPARE(w->GetFileTypeId(name), type); // the same again
    QCOMPARE(w->GetExtensionName(uint(type)), typeName);
    QCOMPARE(ScanResults::IsJpegFile(name), jpeg);
    QCOMPARE(ScanResults::IsCameraPhotoFile(name), camera);
    // An id that was never handed out is named "OTHER FILES".
    QCOMPARE(w->GetExtensionName(0x7FFFC000), QString("OTHER FILES"));
    theApp.g_pHeaderList = saved;
}

void TestResultsStore::handedOutIdsRestartWithTheirTable()
{
    auto w = NewWindow();
    // Handed-out ids count down: the first unknown extension gets 0x7FFFCE97 and the next gets
    // 0x7FFFCE96.
    QCOMPARE(w->GetFileTypeId("a.m4r"), uint64_t(0x7FFFCE97));
    QCOMPARE(w->GetFileTypeId("b.iff"), uint64_t(0x7FFFCE96));
    w->ResetForNewScan();
    // The next scan hands 0x7FFFCE97 out again: it must name the new extension, not M4R.
    QCOMPARE(w->GetFileTypeId("c.iff"), uint64_t(0x7FFFCE97));
    QCOMPARE(w->GetExtensionName(0x7FFFCE97), QString("IFF"));
    // After the reset, the numbering starts again from scratch, so m4r now gets the second id.
    QCOMPARE(w->GetFileTypeId("d.m4r"), uint64_t(0x7FFFCE96));
}

void TestResultsStore::fileTypeTreeOrderAndRebuilds_data()
{
    QTest::addColumn<bool>("fixedSeed");
    // The test runs under both a fixed and a random hash seed, so the tree's order must not depend
    // on the order in which a QHash iterates.
    QTest::newRow("fixed hash seed") << true;
    QTest::newRow("random hash seed") << false;
}

void TestResultsStore::fileTypeTreeOrderAndRebuilds()
{
    QFETCH(bool, fixedSeed);
    if (fixedSeed)
        QHashSeed::setDeterministicGlobalSeed();
    else
        QHashSeed::resetRandomGlobalSeed();
    SelectDrive(Volume, MbrType::Fat32, FsFamilyCode::ExFat); // exFAT: root 0 under -1
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsExFat);
    Add(*w, Entry(2, 0, FatAttribute::Archive, 10), "a.jpg", ScanResultsSink::FsExFat);
    Add(*w, Entry(3, 0, FatAttribute::Archive, 10), "b.mp3", ScanResultsSink::FsExFat);
    Add(*w, Entry(4, 0, FatAttribute::Archive, 10), "c.png", ScanResultsSink::FsExFat);
    Add(*w, Entry(5, 0, FatAttribute::Archive, 10), "d.JPEG", ScanResultsSink::FsExFat);
    Add(*w, Entry(6, 0, FatAttribute::Archive, 10), "e.avi", ScanResultsSink::FsExFat);

    const int before = int(theApp.g_ChildrenByParent.size());
    // The tree is built twice to check that a rebuild replaces the previous tree rather than
    // adding to it.
    for (int round = 0; round < 2; ++round) {
        w->FillFileTypeTree();
        QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
        QCOMPARE(w->LeftTree->topLevelItemCount(), 1);
        QCOMPARE(root->text(1), QString("0"));
        QCOMPARE(root->text(2), QString("-1"));
        // Categories appear as Video, Photos, Audio. Within Photos, PNG comes before JPEG, even
        // though a.jpg was added first.
        QCOMPARE(Captions(root), (QStringList{"Video", "Photos", "Audio"}));
        QCOMPARE(Captions(root->child(1)), (QStringList{"PNG", "JPEG"}));
        // Column 7 of the JPEG row counts both a.jpg and d.JPEG, because the extension is matched
        // regardless of case.
        QCOMPARE(root->child(1)->child(0)->text(7), QString("2"));
        // One set of folder records, however often the tree is built: 3 categories, 4 types.
        QCOMPARE(int(theApp.g_ChildrenByParent.size()), before + 7);
        QCOMPARE(theApp.g_ChildrenByParent.values(MediaCategoryPhotos).size(), 2);
    }
    // The folder record filed under the all-ones key carries file-list id 0.
    QCOMPARE(theApp.g_ChildrenByParent.value(~uint64_t(0))->pEntry->nFileListId, uint64_t(0));
    w->FreeResults();
    QVERIFY(StoreEmpty());
    // The random seed is restored so that later tests do not run with a deterministic hash order.
    QHashSeed::resetRandomGlobalSeed();
}

void TestResultsStore::rawTreeFromWorker()
{
    DriveEntry *drive = SelectDrive(RemovableDiskImage);
    SetFieldText(drive->Name, QStringLiteral("/images/card.img"));
    auto w = NewWindow();
    ScanResults *window = w.get();
    QList<QTreeWidgetItem *> rows;
    OnWorker([&] {
        // Called from the worker, this creates the root row for the image, named by its file name
        // and given id 2.
        window->SetDirTreeItem();
        const struct
        {
            uint64_t id;
            const char *name;
            char category;
        } folders[] = {{6, "MP4", 3}, {7, "JPEG", 1}, {8, "PNG", 1}, {9, "ODD", 7}};
        for (const auto &f : folders) {
            DosDir d{};
            d.nId = f.id;
            // Only category 3 is filed under the video folder; every other category, including 7
            // for ODD, goes under the photo folder.
            d.nParentId = f.category == 3 ? RawCategoryFolderIdVideo : RawCategoryFolderIdPhoto;
            d.bAttributes = FatAttribute::Folder;
            // The flag is cleared before each call, so finding it set afterwards shows that this
            // particular call set it.
            theApp.g_bTreeItemAdded = 0;
            window->GetDirRawRecovery(&d, QString::fromLatin1(f.name), f.category);
            QVERIFY(theApp.g_bTreeItemAdded); // acknowledged before the call returned
            QMutexLocker lock(&theApp.g_ResultsLock);
            rows << theApp.g_EntryById.value(f.id)->pEntry->pTreeItem;
        }
    });
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("card.img"));
    QCOMPARE(root->text(1), QString("2"));
    QCOMPARE(Captions(root), (QStringList{"Video", "Photos"}));
    QCOMPARE(Captions(root->child(1)), (QStringList{"JPEG", "PNG", "ODD"}));
    QCOMPARE(rows.size(), 4);
    for (QTreeWidgetItem *row : rows)
        QCOMPARE(row->treeWidget(), static_cast<QTreeWidget *>(w->LeftTree));
    // Each category folder is created on first use, just before its first type folder, which puts
    // the video folder before 6 and the photo folder before 7.
    QCOMPARE(theApp.g_EntryIds, (QList<uint64_t>{2, RawCategoryFolderIdVideo, 6, RawCategoryFolderIdPhoto, 7, 8, 9}));
    QCOMPARE(int(theApp.g_EntryById.value(7)->pEntry->bCategory), 1);
    w->FreeResults();
}

void TestResultsStore::rawCountsInCaptions()
{
    SelectDrive(FixedDiskImage);
    auto w = NewWindow();
    w->SetDirTreeItem();
    DosDir jpeg{};
    jpeg.nId = 6;
    jpeg.nParentId = RawCategoryFolderIdPhoto;
    w->GetDirRawRecovery(&jpeg, "JPEG", 1);
    // Creates a single count node for folder 6 on first use, then only updates its count. The node
    // is shared with the window, so it is changed under the results lock.
    auto setCount = [](uint32_t count) {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (!theApp.g_pFolderCountsHead)
            theApp.g_pFolderCountsHead = theApp.g_pFolderCountsTail = new FolderCountNode{nullptr, 6, 0};
        theApp.g_pFolderCountsHead->nCount = count;
    };
    QStringList found;
    connect(w.get(), &ScanResults::SetFolderFound, this, [&](const QString &t) { found << t; });
    setCount(12);
    // A non-empty total text updates the captions and emits SetFolderFound once.
    w->GetFileFoundForPID("Total 1 KB in 12 File(s) in 1 Folder(s)");
    QTreeWidgetItem *photos = w->FolderRow(RawCategoryFolderIdPhoto);
    QCOMPARE(w->FolderRow(6)->text(0), QString("JPEG (12)"));
    QCOMPARE(photos->text(0), QString("Photos (12)"));
    setCount(13);
    // An empty text still refreshes the counts in the captions, but emits nothing; that is why
    // found holds only one text.
    w->GetFileFoundForPID(QString());
    QCOMPARE(w->FolderRow(6)->text(0), QString("JPEG (13)"));
    QCOMPARE(photos->text(0), QString("Photos (13)"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(w->ItemsFoundValueLabel->text(), found.first());
    w->FreeResults();
    QVERIFY(StoreEmpty());
}

// Sizes are shown in KB up to just below 1 MiB, then in MB, then in GB. For example, 500 bytes is
// 0.488 KB and 1048575 bytes is 1023.999 KB, shown as 0.48 and 1023.99, so KB values are cut after
// two decimals. The largest value must stay positive.
void TestResultsStore::sizeText_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 KB";
    QTest::newRow("500") << quint64(500) << "0.48 KB";
    QTest::newRow("1536") << quint64(1536) << "1.5 KB";
    QTest::newRow("just below a MB") << quint64(1048575) << "1023.99 KB";
    QTest::newRow("1 MB") << quint64(1048576) << "1 MB";
    QTest::newRow("1.5 MB") << quint64(1572864) << "1.5 MB";
    QTest::newRow("just below a GB") << quint64(1073741823) << "1024 MB";
    QTest::newRow("3 GB") << quint64(3221225472) << "3 GB";
    QTest::newRow("2^40") << (quint64(1) << 40) << "1024 GB";
    QTest::newRow("2^63") << (quint64(1) << 63) << "8589934592 GB";
    QTest::newRow("2^64-1, not -0.00 KB") << quint64(UINT64_MAX) << "17179869183 GB";
}

void TestResultsStore::sizeText()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ScanResults::SizeText(bytes), text);
}

void TestResultsStore::iconsMakeNoFiles()
{
    QTemporaryDir temp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    auto w = NewWindow();
    const QStringList names = {"holiday.jpg", "b.jpg", "B.JPG", "archive.tar.gz", "../../escape.x", "a/b.png"};
    for (const QString &name : names)
        w->ItemIcon(name, FatAttribute::Archive, 0, 0);
    w->ItemIcon("track.cda", 0x40, 0, 0);
    // Icons are cached by extension without regard to case. After b.jpg and B.JPG have been shown,
    // .jpg and .JPG both hit the cache, and the whole multi-dot suffix tar.gz is cached as one
    // extension.
    QVERIFY(ScanResults::IsIconCached("1.jpg"));
    QVERIFY(ScanResults::IsIconCached("1.JPG"));
    QVERIFY(ScanResults::IsIconCached("1.tar.gz"));
    QVERIFY(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // Pictures of the window's own set for folders and deleted entries.
    QVERIFY(!w->ItemIcon("JPEG", FatAttribute::Folder, 0, 1).isNull() ||
            SetPicturePath("img_PhotoFolder").isEmpty());
    // An entry with no extension and no attributes gets no icon.
    QVERIFY(w->ItemIcon("x", 0, 0, 0).isNull());
    // Raising the scale to 1.1 for one call makes this folder icon null. The scale is set back at
    // once, because other tests rely on 1.0.
    theApp.g_fDpiScale = 1.1f;
    QVERIFY(w->ItemIcon("photos.old", FatAttribute::Folder, 1, 0).isNull());
    theApp.g_fDpiScale = 1.0f;
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    w->FreeResults();
}

void TestResultsStore::sortByHiddenColumns()
{
    // Fifteen columns are needed because the sort keys live in the hidden columns 9, 12, 13 and
    // 14.
    MyRightTreeWidget tree;
    tree.setColumnCount(15);
    // The date columns show texts whose order is not the dates' order and keep the values beside
    // them, as the details fills make rows; a.png has no dates ("--  ").
    auto row = [&](const QString &name, const QString &size, const QString &created, const QDateTime &made,
                   const QDateTime &changed) {
        auto *item = new MyRightTreeWidgetItem(&tree);
        item->setText(0, name);
        item->setText(14, size);
        item->setText(9, created);
        for (auto [shown, kept, value] : {std::tuple{7, 12, made}, std::tuple{8, 13, changed}}) {
            item->setText(shown, value.isValid() ? value.toString("MMM dd, yyyy hh:mm AP") : QStringLiteral("--  "));
            if (value.isValid())
                item->setData(kept, Qt::DisplayRole, value);
        }
        return item;
    };
    // UTC times, so the shown texts and the stored values do not depend on the local time zone.
    auto at = [](int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); };
    row("b.JPG", "100", "2", at(2020, 1, 5), at(2013, 4, 2, 13));
    row("A.jpg", "9", "3", at(2013, 4, 2), at(2013, 4, 2, 9));
    row("a.png", "", "1", QDateTime(), QDateTime());
    row("file10", "10", "0", at(2013, 12, 25), at(2024, 2, 1));
    row("file9", "x", "4", at(1999, 8, 8), at(1980, 1, 1));
    auto order = [&] {
        QStringList out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out << tree.topLevelItem(i)->text(0);
        return out;
    };
    // Column 4 sorts by the number in column 14: 9, 10, 100. a.png (empty size) and file9 ("x")
    // are not numbers, so only their two places at the front are checked, not their order.
    tree.sortItems(4, Qt::AscendingOrder);
    QCOMPARE(order().mid(2), (QStringList{"A.jpg", "file10", "b.JPG"}));
    tree.sortItems(0, Qt::AscendingOrder);
    // Names sort without regard to case but as plain text, so file10 comes before file9.
    QCOMPARE(order(), (QStringList{"A.jpg", "a.png", "b.JPG", "file10", "file9"}));
    tree.sortItems(5, Qt::AscendingOrder);
    // Column 5 sorts by the number in column 9, from 0 to 4.
    QCOMPARE(order(), (QStringList{"file10", "a.png", "b.JPG", "A.jpg", "file9"}));
    // Creation and modification dates sort by date, not by the month names of their texts.
    tree.sortItems(7, Qt::AscendingOrder);
    // Ascending order by the value kept in column 12 puts a.png, which has no date, first.
    QCOMPARE(order(), (QStringList{"a.png", "file9", "A.jpg", "file10", "b.JPG"}));
    tree.sortItems(8, Qt::DescendingOrder);
    // Descending order by the value kept in column 13 puts a.png, which has no date, last.
    QCOMPARE(order(), (QStringList{"file10", "b.JPG", "A.jpg", "file9", "a.png"}));
}

void TestResultsStore::freeResultsEmptiesEverything()
{
    auto w = NewWindow();
    w->CreateRootEntry(ScanResultsSink::FsFat);
    Add(*w, Entry(2, 1, FatAttribute::Folder), "DIR");
    Add(*w, Entry(2, 1, FatAttribute::Folder),
        "AGAIN"); // a repeated id keeps nothing alive after the release
    Add(*w, Entry(3, 2, FatAttribute::Archive, 600), "x.jpg");
    w->CreateRootEntry(ScanResultsSink::FsFat); // a second walk restarts the chain
    Add(*w, Entry(4, 1, FatAttribute::Archive, 600), "y.png");
    w->FillFileTypeTree();
    w->ItemIcon("z.jpg", FatAttribute::Archive, 0, 0);
    w->FreeResults();
    // FreeResults must leave the store and the icon cache empty, even after a repeated id, a
    // second root, a built type tree and a cached icon.
    QVERIFY(StoreEmpty());
    QCOMPARE(ItemIcons::CachedCount(), 0);
}

// QTEST_MAIN supplies main() and an application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestResultsStore)
#include "tst_resultsstore.moc"
