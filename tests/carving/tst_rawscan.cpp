/*
 * Tests of RawFileSys::ScanSectors over images held in memory and attached to DeviceTable. Each
 * case installs header rows, sometimes replaces a recogniser, and runs a scan with a
 * RecordingResults attached to the scan's signals. It then checks the found sectors taken from
 * theApp.g_EntryIds, the order and content of the recorded calls, and global counters and maps
 * read under g_ResultsLock. init and cleanup reset app state, clear the disks and turn the preview
 * preference off.
 */
#include "common/RawScanHelpers.h"
#include "common/RecordingResults.h"
#include "carving/RawFileSys.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The raw scan loop over images held in memory: batches, skips, folders, names, counters, signals,
// previews, stops and unreadable areas.
class TestRawScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { ResetAppState(); }
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
        SetPreviewPreference(false);
    }

    void examinedSectors_data();
    void examinedSectors();
    void skips_data();
    void skips();
    void folderCaps();
    void foldersIdsAndSignalOrder();
    void names_data();
    void names();
    void previews_data();
    void previews();
    void stopStillSendsSummary_data();
    void stopStillSendsSummary();
    void unreadableBatchIsNotMatchedAgain();
    void treeAcknowledgementNeverComes();
    void progressLabels_data();
    void progressLabels();
    void progressTimeTexts();
    void summaryFollowsTheCountAfterTheFirstFiles();
    void queuedReceiversGetTheirArguments();
    void folderIdsStayUniqueWhenAnotherMatcherStarts();
    void opticalMedia_data();
    void opticalMedia();

private:
    // A temporary directory for the configuration that SetPreviewPreference writes, kept for the
    // whole test object.
    QTemporaryDir m_config;
};

namespace {

const QByteArray kUser("UHIT");  // user type, FileSize 1 KB, no skip
const QByteArray kExact("XHIT"); // test recogniser (kStandInId), size and flags from the sector
const QByteArray kDv("DVHT");    // test recogniser under the type name DV

// Copies g_EntryIds in order. The names case shows an entry's id equals its hit sector, so the
// list reads as the sectors found.
QList<quint64> foundSectors()
{
    QList<quint64> out;
    for (quint64 id : std::as_const(theApp.g_EntryIds))
        out.append(id);
    return out;
}

// A fresh RawFileSys for each scan, Indexed by default. The recorder is attached before
// ScanSectors, so every signal of the run is recorded.
QList<quint64> scan(uint64_t first, uint64_t end, uint8_t drive, RecordingResults &rec,
                    RawFileSys::MatchMode mode = RawFileSys::MatchMode::Indexed)
{
    RawFileSys raw;
    raw.SetMatchMode(mode);
    rec.attachRawScan(&raw);
    raw.ScanSectors(first, end, drive);
    return foundSectors();
}

// USR is a user type in group 6 sized at 1 KB. T and DV share kStandInId, with DV in group 3. Both
// are served by InstallTestRecogniser, which reads size and flags from the hit.
void standardRows(HeaderRows &rows)
{
    rows.add("USR", UserId(20), 0, kUser, 6, 1);
    rows.add("T", kStandInId, 0, kExact, 6);
    rows.add("DV", kStandInId, 0, kDv, 3);
    rows.install();
    InstallTestRecogniser(kStandInId);
}

// Looks the entry up under g_ResultsLock and returns an empty string for an unknown id.
QString nameOf(quint64 id)
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    DosDirRef *ref = theApp.g_EntryById.value(id);
    return ref ? DosDirName(*ref->pEntry) : QString();
}

} // namespace

void TestRawScan::initTestCase()
{
    // Keep the preference out of the user's own configuration.
    QVERIFY(m_config.isValid());
    // Set before the first SetPreviewPreference call, so every preference write of this run lands
    // in the temporary directory.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

// The range's end is exclusive: 0..3 finds 0, 1 and 2, and an end of 3001 leaves the hit at 3001
// out. Batches hold 2048 sectors.
void TestRawScan::examinedSectors_data()
{
    QTest::addColumn<quint64>("imageSectors");
    QTest::addColumn<QList<quint64>>("hitsAt");
    QTest::addColumn<bool>("zeroSignature");
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<QList<quint64>>("found");
    const QList<quint64> all8 = {0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("range of 3 in one batch")
        << quint64(8) << all8 << false << quint64(0) << quint64(3) << QList<quint64>{0, 1, 2};
    QTest::newRow("range inside the medium")
        << quint64(8) << all8 << false << quint64(2) << quint64(5) << QList<quint64>{2, 3, 4};
    // Every sector is examined, the one after each full batch included.
    QTest::newRow("first + 2048 and + 2049")
        << quint64(4200) << QList<quint64>{2047, 2048, 2049, 4095, 4096, 4097} << false << quint64(0)
        << quint64(4200) << QList<quint64>{2047, 2048, 2049, 4095, 4096, 4097};
    QTest::newRow("first + 2048 from an odd first")
        << quint64(4200) << QList<quint64>{2050, 2051, 4099} << false << quint64(3) << quint64(4200)
        << QList<quint64>{2050, 2051, 4099};
    // The last batch does not look past the end of the range, nor past the medium.
    QTest::newRow("last batch stops at the end") << quint64(4200) << QList<quint64>{3000, 3001} << false
                                                 << quint64(0) << quint64(3001) << QList<quint64>{3000};
    // The signature is four zero bytes, so every real sector of the 4-sector image matches.
    // Sectors 4 to 9 of the range must not show up as zero-filled hits.
    QTest::newRow("range past the medium: no phantom hits")
        << quint64(4) << QList<quint64>{} << true << quint64(0) << quint64(10) << QList<quint64>{0, 1, 2, 3};
}

void TestRawScan::examinedSectors()
{
    QFETCH(quint64, imageSectors);
    QFETCH(QList<quint64>, hitsAt);
    QFETCH(bool, zeroSignature);
    QFETCH(quint64, first);
    QFETCH(quint64, end);
    QFETCH(QList<quint64>, found);
    MemoryImage image(imageSectors);
    for (quint64 s : hitsAt)
        image.put(s, kUser);
    HeaderRows rows;
    rows.add("USR", UserId(20), 0, zeroSignature ? QByteArray(4, '\0') : kUser, 6, 1);
    rows.install();
    RecordingResults rec;
    QCOMPARE(scan(first, end, image.attach(), rec), found);
    // MaxProgressRange is sent with end - first, e.g. 10 for 0..10 even though the medium holds
    // only 4 sectors.
    QCOMPARE(rec.only(RecordingResults::Call::MaxProgressRange).value(0).number, quint32(end - first));
}

// Worked skips: an exact hit of 51200 bytes at 10 covers 100 sectors (10..109), so 109 is skipped
// and 110 found. At 51300 bytes the last sector is partly used, so the scan resumes at 111. 3 MiB
// is 6144 sectors from 100, so it resumes at 6244. 1047 sectors from 1000 resume at 2047, the last
// step of the first batch.
void TestRawScan::skips_data()
{
    QTest::addColumn<quint64>("hit");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<uint>("size");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QList<quint64>>("probes");
    QTest::addColumn<QList<quint64>>("found");
    // Probes are user-type hits (no skip) that show where the scan went on: at the first sector
    // after the file, whether its last sector is whole or not, inside the batch or past it.
    QTest::newRow("exact, whole sectors, inside the batch")
        << quint64(10) << kExact << 51200u << true << QList<quint64>{109, 110} << QList<quint64>{10, 110};
    QTest::newRow("exact, last sector partly, inside the batch")
        << quint64(10) << kExact << 51300u << true << QList<quint64>{110, 111} << QList<quint64>{10, 111};
    QTest::newRow("exact, whole sectors, past the batch")
        << quint64(2000) << kExact << 51200u << true << QList<quint64>{2099, 2100, 2101}
        << QList<quint64>{2000, 2100, 2101};
    QTest::newRow("exact, last sector partly, past the batch")
        << quint64(2000) << kExact << 51300u << true << QList<quint64>{2100, 2101}
        << QList<quint64>{2000, 2101};
    QTest::newRow("exact, skip over several batches")
        << quint64(100) << kExact << 3u * 1048576 << true << QList<quint64>{6243, 6244}
        << QList<quint64>{100, 6244};
    QTest::newRow("exact, skip ending on the last step of the batch")
        << quint64(1000) << kExact << 1047u * 512 << true << QList<quint64>{2046, 2047, 2048}
        << QList<quint64>{1000, 2047, 2048};
    QTest::newRow("not exact: embedded files are found")
        << quint64(10) << kExact << 51200u << false << QList<quint64>{11, 110} << QList<quint64>{10, 11, 110};
    // A full skip of 240000 bytes (468.75, rounded up to 469 sectors) would resume at 479. DV
    // resumes at 245, so 244 is still skipped.
    QTest::newRow("DV: skip less one frame's slack")
        << quint64(10) << kDv << 240000u << true << QList<quint64>{244, 245} << QList<quint64>{10, 245};
    QTest::newRow("DV below the slack does not step back")
        << quint64(10) << kDv << 1000u << true << QList<quint64>{11} << QList<quint64>{10, 11};
    // A hit reporting size 0, or more bytes than the 7000-sector image holds, is not filed and
    // moves the scan on only one sector.
    QTest::newRow("size 0 dropped, nothing skipped")
        << quint64(10) << kExact << 0u << true << QList<quint64>{11} << QList<quint64>{11};
    QTest::newRow("larger than the range dropped")
        << quint64(10) << kExact << 7000u * 512 + 1 << true << QList<quint64>{11} << QList<quint64>{11};
}

void TestRawScan::skips()
{
    QFETCH(quint64, hit);
    QFETCH(QByteArray, signature);
    QFETCH(uint, size);
    QFETCH(bool, exact);
    QFETCH(QList<quint64>, probes);
    QFETCH(QList<quint64>, found);
    // 7000 sectors, so the 3 MiB skip (6144 sectors from 100) and the probes past it stay on the
    // medium.
    MemoryImage image(7000);
    TestHit h;
    h.size = size;
    h.exact = exact ? 1 : 0;
    image.put(hit, h.bytes(signature));
    for (quint64 p : probes)
        image.put(p, kUser);
    HeaderRows rows;
    standardRows(rows);
    RecordingResults rec;
    QCOMPARE(scan(0, 7000, image.attach(), rec), found);
}

// 5001 JPEG hits, one per sector. Each folder takes 2500 files, so three folders are made, named
// JPEG, JPEG1 and JPEG2 with ids 6, 7 and 8, all under the photo category.
void TestRawScan::folderCaps()
{
    const int files = 5001;
    MemoryImage image(files);
    for (int s = 0; s < files; ++s)
        image.put(uint64_t(s), kUser);
    HeaderRows rows;
    rows.add("JPEG, JPG", UserId(20), 0, kUser, 6, 1);
    rows.install();
    RecordingResults rec;
    scan(0, files, image.attach(), rec);

    const auto folders = rec.only(RecordingResults::Call::AddDirToTree);
    QCOMPARE(folders.size(), 3);
    const QStringList names = {"JPEG", "JPEG1", "JPEG2"};
    for (int f = 0; f < 3; ++f) {
        QCOMPARE(folders[f].name, names[f]);
        QCOMPARE(folders[f].record.nId, quint64(6 + f));
        QCOMPARE(folders[f].record.nParentId, RawCategoryFolderIdPhoto);
    }
    QCOMPARE(rec.count(RecordingResults::Call::CreateDirTreeRootItem), 1);
    // The folder JPEG keeps 2,500 files, so the 2,501st opens JPEG1 and the 5,001st JPEG2.
    QMutexLocker lock(&theApp.g_ResultsLock);
    // The multi-hash holds one child entry per file filed under each folder id.
    QCOMPARE(theApp.g_ChildrenByParent.count(6), 2500);
    QCOMPARE(theApp.g_ChildrenByParent.count(7), 2500);
    QCOMPARE(theApp.g_ChildrenByParent.count(8), 1);
    // Sector 2500 is the 2501st file, the first in folder 7, and sector 5000 the only file in
    // folder 8.
    QCOMPARE(theApp.g_ParentById.value(2500), quint64(7));
    QCOMPARE(theApp.g_ParentById.value(5000), quint64(8));
    QList<quint32> counts;
    for (FolderCountNode *n = theApp.g_pFolderCountsHead; n; n = n->pNext)
        counts.append(n->nCount);
    QCOMPARE(counts, (QList<quint32>{2500, 2500, 1}));
    // g_nFoundCount counts files plus folders: 5001 + 3.
    QCOMPARE(theApp.g_nFilesFound.load(), quint32(files));
    QCOMPARE(theApp.g_nFoldersFound.load(), 3u);
    QCOMPARE(theApp.g_nFoundCount.load(), quint32(files + 3));
    QCOMPARE(theApp.g_nTotalBytesFound.load(), quint64(files) * 1024);
    // The summary goes out after every folder, for the first 101 files, for every 2048th file, and
    // at the progress labels of steps 2048 and 4096, where files were found since the last one.
    QCOMPARE(rec.count(RecordingResults::Call::FileFoundForPID), 3 + 101 + 2 + 2);
}

// Four hits of three user types in ten sectors. They check the order of signals, the folder ids
// counting up from 6, the category each group gives, and the summary text at the end. g_bBusy is
// set first so its clearing at the end can be seen.
void TestRawScan::foldersIdsAndSignalOrder()
{
    MemoryImage image(10);
    image.put(1, "AAAA");
    image.put(3, "BBBB");
    image.put(5, "AAAA");
    image.put(7, "CCCC");
    HeaderRows rows;
    rows.add("AAA", UserId(20), 0, "AAAA", 6, 1);
    rows.add("BBB", UserId(21), 0, "BBBB", 5, 1);
    rows.add("CCC", UserId(22), 0, "CCCC", 3, 1);
    rows.install();
    theApp.g_bBusy = 1;
    RecordingResults rec;
    scan(0, 10, image.attach(), rec);

    using C = RecordingResults::Call;
    QList<C> calls;
    for (const auto &e : rec.events)
        calls.append(e.call);
    // One label at step 0, the tree root once, then per hit: a folder (AddDirToTree plus its
    // summary) when the type is new, and a summary for the file, since all four are among the
    // first 101.
    const QList<C> expected = {C::MaxProgressRange,      C::SectorReadLabel,
                               C::CreateDirTreeRootItem, C::AddDirToTree,
                               C::FileFoundForPID,       C::FileFoundForPID,
                               C::AddDirToTree,          C::FileFoundForPID,
                               C::FileFoundForPID,       C::FileFoundForPID,
                               C::AddDirToTree,          C::FileFoundForPID,
                               C::FileFoundForPID,       C::RawRecoveryWidgetVisibility};
    QCOMPARE(calls, expected);
    const auto folders = rec.only(C::AddDirToTree);
    QCOMPARE(folders[0].record.nId, quint64(6));
    QCOMPARE(folders[1].record.nId, quint64(7));
    QCOMPARE(folders[2].record.nId, quint64(8));
    QCOMPARE(folders[0].category, 1);
    QCOMPARE(folders[1].category, 2);
    QCOMPARE(folders[2].category, 3);
    QCOMPARE(folders[1].record.nParentId, RawCategoryFolderIdAudio);
    QCOMPARE(folders[2].record.nParentId, RawCategoryFolderIdVideo);
    QCOMPARE(int(folders[0].record.bAttributes), int(FatAttribute::Folder));
    QCOMPARE(int(folders[0].record.bMarkNormal), int(MarkState::Unmarked));
    // Three folders were made from 6, so the next free id is 9.
    QCOMPARE(theApp.g_nNextFolderId.load(), 9u);
    QCOMPARE(rec.events.last().text, QStringLiteral("Total 4 KB in 4 File(s) in 3 Folder(s)"));
    QCOMPARE(int(theApp.g_bBusy), 0);
    QMutexLocker lock(&theApp.g_ResultsLock);
    // The second AAA hit at sector 5 is filed under folder 6, made for the first.
    QCOMPARE(theApp.g_ParentById.value(5), quint64(6));
}

// Without a title, the name is the sector number plus the type, cut to its first name. Characters
// / ? * < > | and " are dropped from a title, while dots, blanks, brackets and dashes stay, which
// gives "....etcpasswd".
void TestRawScan::names_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<quint64>("sector");
    QTest::addColumn<QString>("name");
    QTest::newRow("no title") << QByteArray() << QByteArray("TIFF, TIF") << quint64(5000) << "5000.TIFF";
    QTest::newRow("title with / and ?")
        << QByteArray("a/b?c") << QByteArray("PNG") << quint64(7) << "abc.PNG";
    QTest::newRow("all banned characters")
        << QByteArray("x*<y>|\"z\"") << QByteArray("JPG") << quint64(3) << "xyz.JPG";
    QTest::newRow("date title kept") << QByteArray("(Aug 15, 2010 02-30 PM)(3008x2000)") << QByteArray("NEF")
                                     << quint64(9) << "(Aug 15, 2010 02-30 PM)(3008x2000).NEF";
    // A title cannot climb out of a folder: separators and dots stay harmless.
    QTest::newRow("path-like title") << QByteArray("../../etc/passwd") << QByteArray("JPG") << quint64(4)
                                     << "....etcpasswd.JPG";
}

// One titled hit near the end of a small image. Checks the filed name and record: start and id
// equal the sector, parent is the first folder 6, Archive attribute, unmarked, and the size the
// recogniser gave.
void TestRawScan::names()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, extension);
    QFETCH(quint64, sector);
    QFETCH(QString, name);
    MemoryImage image(sector + 4);
    TestHit h;
    h.size = 1000;
    h.title = title;
    image.put(sector, h.bytes(kExact));
    HeaderRows rows;
    rows.add(extension.constData(), kStandInId, 0, kExact, 6);
    rows.install();
    InstallTestRecogniser(kStandInId);
    RecordingResults rec;
    QCOMPARE(scan(0, sector + 4, image.attach(), rec), QList<quint64>{sector});
    QCOMPARE(nameOf(sector), name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    const DosDir &e = *theApp.g_EntryById.value(sector)->pEntry;
    QCOMPARE(e.nStart, sector);
    QCOMPARE(e.nId, sector);
    QCOMPARE(e.nParentId, quint64(6));
    QCOMPARE(int(e.bAttributes), int(FatAttribute::Archive));
    QCOMPARE(int(e.bMarkNormal), int(MarkState::Unmarked));
    QCOMPARE(e.nSize, quint64(1000));
}

// 205 hits, each counted. With the preference on, a hit qualifies if its type is a photo type
// (case-sensitive), JPEG only with an embedded picture, and its size is at most 5 MiB. Qualifying
// hits are shown at 100 and 200, leaving the counter at 5. Otherwise it climbs to 205.
void TestRawScan::previews_data()
{
    QTest::addColumn<bool>("preference");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<uint>("size");
    QTest::addColumn<QList<quint64>>("previewed");
    QTest::addColumn<uint>("counter");
    const int hits = 205;
    // The counter goes up for every recorded hit; a qualifying hit is shown once it has reached 100.
    QTest::newRow("on, PNG") << true << QByteArray("PNG") << false << 1000u << QList<quint64>{100, 200} << 5u;
    QTest::newRow("off, PNG") << false << QByteArray("PNG") << false << 1000u << QList<quint64>{}
                              << uint(hits);
    QTest::newRow("on, JPEG without embedded picture")
        << true << QByteArray("JPEG") << false << 1000u << QList<quint64>{} << uint(hits);
    QTest::newRow("on, JPEG with embedded picture")
        << true << QByteArray("JPEG") << true << 1000u << QList<quint64>{100, 200} << 5u;
    QTest::newRow("on, type case differs")
        << true << QByteArray("png") << false << 1000u << QList<quint64>{} << uint(hits);
    QTest::newRow("on, not a photo type")
        << true << QByteArray("MP3") << true << 1000u << QList<quint64>{} << uint(hits);
    QTest::newRow("on, at 5 MiB") << true << QByteArray("GIF") << false << 5242880u
                                  << QList<quint64>{100, 200} << 5u;
    QTest::newRow("on, above 5 MiB") << true << QByteArray("BMP") << false << 5242881u << QList<quint64>{}
                                     << uint(hits);
}

void TestRawScan::previews()
{
    QFETCH(bool, preference);
    QFETCH(QByteArray, extension);
    QFETCH(bool, embedded);
    QFETCH(uint, size);
    QFETCH(QList<quint64>, previewed);
    QFETCH(uint, counter);
    SetPreviewPreference(preference);
    const int hits = 205;
    // 12000 sectors, because a hit larger than the medium is dropped: 5 MiB is 10240 sectors, and
    // the last hit at 204 still ends inside.
    MemoryImage image(12000);
    TestHit h;
    h.size = size;
    h.embedded = embedded;
    for (int s = 0; s < hits; ++s)
        image.put(uint64_t(s), h.bytes(kExact));
    HeaderRows rows;
    rows.add(extension.constData(), kStandInId, 0, kExact, 6);
    rows.install();
    InstallTestRecogniser(kStandInId);
    RecordingResults rec;
    QCOMPARE(scan(0, 12000, image.attach(), rec).size(), hits);
    QList<quint64> got;
    for (const auto &e : rec.only(RecordingResults::Call::GetPreview)) {
        got.append(e.record.nStart);
        // The copy handed over is the record as filed.
        QCOMPARE(e.record.nId, e.record.nStart);
        QCOMPARE(e.record.nSize, quint64(size));
        QCOMPARE(e.name, QString::fromLatin1(extension));
    }
    QCOMPARE(got, previewed);
    QCOMPARE(theApp.g_nPreviewCounter.load(), counter);
}

// The override sets g_bStop on the given recogniser call, where 0 means before the scan. Stopping
// in the third hit files only the first two, 2000 bytes, shown as 1.95 KB.
void TestRawScan::stopStillSendsSummary_data()
{
    QTest::addColumn<int>("stopAtCall");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("summary");
    QTest::newRow("stop before the scan") << 0 << 0 << "Total 0 KB in 0 File(s) in 0 Folder(s)";
    QTest::newRow("stop in the third hit") << 3 << 2 << "Total 1.95 KB in 2 File(s) in 1 Folder(s)";
}

// Ten hits, 300 sectors apart. However the scan stops, the last signal is
// RawRecoveryWidgetVisibility with the summary, and g_bBusy is cleared.
void TestRawScan::stopStillSendsSummary()
{
    QFETCH(int, stopAtCall);
    QFETCH(int, files);
    QFETCH(QString, summary);
    MemoryImage image(5000);
    TestHit h;
    h.size = 1000;
    for (int s = 0; s < 10; ++s)
        image.put(uint64_t(s * 300), h.bytes(kExact));
    HeaderRows rows;
    rows.add("T", kStandInId, 0, kExact, 6);
    rows.install();
    int calls = 0;
    RawFileSys::SetRecogniserOverride(kStandInId,
                                      [&](RawFileSys &, DosDir *out, uint8_t, uint64_t, uint8_t *) {
                                          std::memset(out, 0, sizeof(DosDir));
                                          out->nSize = 1000;
                                          // The third hit's recogniser still returns true, yet
                                          // that hit is not filed.
                                          if (++calls == stopAtCall)
                                              theApp.g_bStop = 1;
                                          return true;
                                      });
    if (stopAtCall == 0)
        theApp.g_bStop = 1;
    theApp.g_bBusy = 1;
    RecordingResults rec;
    QCOMPARE(scan(0, 5000, image.attach(), rec).size(), files);
    QCOMPARE(rec.events.last().call, RecordingResults::Call::RawRecoveryWidgetVisibility);
    QCOMPARE(rec.events.last().text, summary);
    QCOMPARE(int(theApp.g_bBusy), 0);
    QCOMPARE(int(theApp.g_bStop), 1); // the worker clears it, not the scan
}

// The flaky range covers bytes 2048*512 up to 4096*512, which is the whole second batch. The hit
// at 3000 is lost, the hit at 4200 in the third batch is found, and the hit at 10 from the first
// batch is not reported a second time.
void TestRawScan::unreadableBatchIsNotMatchedAgain()
{
    MemoryImage image(6200);
    for (quint64 s : {10, 3000, 4200})
        image.put(s, kUser);
    // The second batch (sectors 2048 .. 4095) cannot be read.
    DeviceSlot slot;
    slot.source = std::make_shared<FlakySource>(
        image.bytes, std::vector<std::pair<uint64_t, uint64_t>>{{2048 * 512, 4096 * 512}});
    DeviceTable::instance().setDisk(0, slot);
    HeaderRows rows;
    rows.add("USR", UserId(20), 0, kUser, 6, 1);
    rows.install();
    RecordingResults rec;
    // Nothing of the unreadable batch is found, and the first batch's hit is not found again there.
    QCOMPARE(scan(0, 6200, 0x80, rec), (QList<quint64>{10, 4200}));
}

// The recorder's silentTree flag is set, so, as the case name says, no tree acknowledgement comes
// back. The scan must still end and file both hits rather than wait.
void TestRawScan::treeAcknowledgementNeverComes()
{
    MemoryImage image(8);
    image.put(2, kUser);
    image.put(5, kUser);
    HeaderRows rows;
    rows.add("USR", UserId(20), 0, kUser, 6, 1);
    rows.install();
    RecordingResults rec;
    rec.silentTree = true;
    QCOMPARE(scan(0, 8, image.attach(), rec), (QList<quint64>{2, 5}));
}

// Labels come every 2048 counted steps. An exact hit at 0 of one sector adds 300 to the count, so
// the counter stands at 301 when the scan resumes at sector 1. The next label falls 1747 sectors
// later at 1748, then at 3796.
void TestRawScan::progressLabels_data()
{
    QTest::addColumn<bool>("exactHitAtZero");
    QTest::addColumn<QStringList>("positions");
    QTest::addColumn<QList<quint32>>("done");
    QTest::newRow("every 2048 steps")
        << false << QStringList{"0 of 5000", "2048 of 5000", "4096 of 5000"} << QList<quint32>{0, 2048, 4096};
    // An exact skip counts 300 steps more: after the hit at 0 (one sector) the scan goes on at 1
    // with the counter at 301, so the next label comes 1,747 steps later.
    QTest::newRow("exact skip counts 300")
        << true << QStringList{"0 of 5000", "1748 of 5000", "3796 of 5000"} << QList<quint32>{0, 1748, 3796};
}

void TestRawScan::progressLabels()
{
    QFETCH(bool, exactHitAtZero);
    QFETCH(QStringList, positions);
    QFETCH(QList<quint32>, done);
    MemoryImage image(5000);
    if (exactHitAtZero) {
        TestHit h;
        h.size = 512;
        h.exact = 1;
        image.put(0, h.bytes(kExact));
    }
    HeaderRows rows;
    standardRows(rows);
    RecordingResults rec;
    scan(0, 5000, image.attach(), rec);
    QStringList gotPositions;
    QList<quint32> gotDone;
    for (const auto &e : rec.only(RecordingResults::Call::SectorReadLabel)) {
        // Each label carries the fixed caption, the "done of total" position and the done count.
        QCOMPARE(e.text, QStringLiteral("Reading Sector: "));
        gotPositions.append(e.texts[0]);
        gotDone.append(e.number);
    }
    QCOMPARE(gotPositions, positions);
    QCOMPARE(gotDone, done);
}

// 4096 sectors make two batches. The first label is sent before any work, so its elapsed and left
// texts are empty.
void TestRawScan::progressTimeTexts()
{
    // A recogniser that takes over a second on the first batch makes the second batch's label carry
    // the elapsed and left texts.
    MemoryImage image(4096);
    image.put(0, kExact);
    HeaderRows rows;
    rows.add("T", kStandInId, 0, kExact, 6);
    rows.install();
    RawFileSys::SetRecogniserOverride(kStandInId,
                                      [](RawFileSys &, DosDir *out, uint8_t, uint64_t, uint8_t *) {
                                          std::memset(out, 0, sizeof(DosDir));
                                          // Sleeping 1.1 s on the hit at sector 0 and rejecting it
                                          // puts the second label after more than a second with
                                          // half the range done, hence 1 s elapsed and 1 s left.
                                          QThread::msleep(1100);
                                          return false;
                                      });
    RecordingResults rec;
    scan(0, 4096, image.attach(), rec);
    const auto labels = rec.only(RecordingResults::Call::SectorReadLabel);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0].texts[1], QString());
    QCOMPARE(labels[0].texts[2], QString());
    QCOMPARE(labels[1].texts[1], QStringLiteral("1 seconds elapsed"));
    QCOMPARE(labels[1].texts[2], QStringLiteral("1 seconds left"));
}

void TestRawScan::summaryFollowsTheCountAfterTheFirstFiles()
{
    // 150 files in the first batch and none after: the files past the 101st are counted in a
    // summary at the next progress label, not only in the one that closes the scan; a label with
    // nothing new found sends none.
    MemoryImage image(6200);
    for (uint64_t s = 0; s < 150; ++s)
        image.put(s, kUser);
    HeaderRows rows;
    rows.add("USR", UserId(20), 0, kUser, 6, 1);
    rows.install();
    RecordingResults rec;
    QCOMPARE(scan(0, 6200, image.attach(), rec).size(), 150);
    QStringList summaries;
    for (const auto &e : rec.events) {
        if (e.call == RecordingResults::Call::FileFoundForPID)
            summaries.append(e.text);
        else if (e.call == RecordingResults::Call::SectorReadLabel)
            summaries.append(e.texts.value(0));
    }
    // Only the tail is compared. The label at 2048 is followed by a summary of all 150 files. The
    // labels at 4096 and 6144 find nothing new and send none.
    QCOMPARE(summaries.mid(summaries.size() - 4),
             (QStringList{"2048 of 6200", "Total 150 KB in 150 File(s) in 1 Folder(s)", "4096 of 6200",
                          "6144 of 6200"}));
}

// Receivers are connected queued, so nothing arrives until processEvents runs after the scan
// object is gone. The preview's shared_ptr must keep the record alive. With 101 hits, the hit at
// sector 100 is the one previewed.
void TestRawScan::queuedReceiversGetTheirArguments()
{
    // The worker relays these signals queued to the GUI thread: their arguments must travel, and
    // the preview record must outlive the scan object.
    SetPreviewPreference(true);
    MemoryImage image(300);
    for (int s = 0; s < 101; ++s)
        image.put(uint64_t(s), kUser);
    HeaderRows rows;
    rows.add("PNG", UserId(20), 0, kUser, 6, 1);
    rows.install();
    const uint8_t drive = image.attach();
    QObject receiver;
    std::shared_ptr<const DosDir> preview;
    QString previewType;
    QStringList positions;
    QString summary;
    {
        RawFileSys raw;
        connect(
            &raw, &RawFileSys::GetPreview, &receiver,
            [&](std::shared_ptr<const DosDir> entry, const QString &type) {
                preview = entry;
                previewType = type;
            },
            Qt::QueuedConnection);
        connect(
            &raw, &RawFileSys::SectorReadLabel, &receiver,
            [&](const QString &, const QString &position, quint32, const QString &, const QString &) {
                positions.append(position);
            },
            Qt::QueuedConnection);
        connect(
            &raw, &RawFileSys::RawRecoveryWidgetVisibility, &receiver,
            [&](const QString &text) { summary = text; }, Qt::QueuedConnection);
        RecordingResults rec;
        rec.attachRawScan(&raw);
        raw.ScanSectors(0, 300, drive);
        // Queued calls wait for the event loop, so none has arrived at this point.
        QVERIFY(!preview);
    }
    // raw has been destroyed here, so the preview must live on through its shared_ptr.
    QCoreApplication::processEvents();
    QVERIFY(preview);
    QCOMPARE(preview->nStart, quint64(100));
    QCOMPARE(preview->nSize, quint64(1024));
    QCOMPARE(previewType, QStringLiteral("PNG"));
    QCOMPARE(positions, QStringList{"0 of 300"});
    QCOMPARE(summary, QStringLiteral("Total 101 KB in 101 File(s) in 1 Folder(s)"));
}

// Each override builds its own RawFileSys during the scan, as a preview would. The scan's three
// folders must still get ids 6, 7 and 8, and the CCC hit at sector 5 must land in folder 8.
void TestRawScan::folderIdsStayUniqueWhenAnotherMatcherStarts()
{
    // A preview or a carver makes a RawFileSys of its own while the scan runs; its Init resets
    // g_nNextFolderId. The scan's folders must still get ids of their own.
    MemoryImage image(10);
    image.put(1, "AAAA");
    image.put(3, "BBBB");
    image.put(5, "CCCC");
    HeaderRows rows;
    rows.add("AAA", kStandInId, 0, "AAAA", 6);
    rows.add("BBB", kStandInId2, 0, "BBBB", 5);
    rows.add("CCC", kStandInId3, 0, "CCCC", 3);
    rows.install();
    for (const int id : {kStandInId, kStandInId2, kStandInId3}) {
        RawFileSys::SetRecogniserOverride(id, [](RawFileSys &, DosDir *out, uint8_t, uint64_t, uint8_t *) {
            std::memset(out, 0, sizeof(DosDir));
            out->nSize = 100;
            RawFileSys other; // as the preview would
            return true;
        });
    }
    RecordingResults rec;
    scan(0, 10, image.attach(), rec);
    QList<quint64> ids;
    for (const auto &e : rec.only(RecordingResults::Call::AddDirToTree))
        ids.append(e.record.nId);
    QCOMPARE(ids, (QList<quint64>{6, 7, 8}));
    QMutexLocker lock(&theApp.g_ResultsLock);
    QCOMPARE(theApp.g_ParentById.value(5), quint64(8));
}

// Sectors are 2048 bytes, one per batch. An exact skip of 4096 bytes from sector 3 covers two
// sectors, so the scan resumes at 5. 100 bytes still moves it to the next sector, 4.
void TestRawScan::opticalMedia_data()
{
    QTest::addColumn<QList<quint64>>("userHits"); // sectors of 2048 bytes
    QTest::addColumn<quint64>("exactHit");        // 0: none
    QTest::addColumn<uint>("exactSize");
    QTest::addColumn<QList<quint64>>("found");
    // One sector per batch; only the first 512 bytes of a 2048-byte sector are a step.
    QTest::newRow("every sector examined")
        << QList<quint64>{0, 1, 5, 9} << quint64(0) << 0u << QList<quint64>{0, 1, 5, 9};
    QTest::newRow("exact skip of 2 sectors")
        << QList<quint64>{4, 5, 6} << quint64(3) << 4096u << QList<quint64>{3, 5, 6};
    QTest::newRow("exact skip below a sector moves one on")
        << QList<quint64>{4, 5} << quint64(3) << 100u << QList<quint64>{3, 4, 5};
}

void TestRawScan::opticalMedia()
{
    QFETCH(QList<quint64>, userHits);
    QFETCH(quint64, exactHit);
    QFETCH(uint, exactSize);
    QFETCH(QList<quint64>, found);
    QByteArray disc(12 * 2048, '\0');
    for (quint64 s : userHits)
        std::memcpy(disc.data() + s * 2048, kUser.constData(), 4);
    // A signature in the second quarter of a sector is never looked at.
    std::memcpy(disc.data() + 7 * 2048 + 512, kUser.constData(), 4);
    if (exactHit) {
        TestHit h;
        h.size = exactSize;
        h.exact = 1;
        const QByteArray b = h.bytes(kExact);
        std::memcpy(disc.data() + exactHit * 2048, b.constData(), size_t(b.size()));
    }
    DeviceSlot slot;
    // The disc is put in slot 1 with a 2048-byte unit, and drive 0x81 below addresses that slot.
    slot.source = std::make_shared<MemorySectorSource>(disc, 2048);
    slot.media = MediaKind::Optical;
    slot.unit = 2048;
    DeviceTable::instance().setDisk(1, slot);
    HeaderRows rows;
    standardRows(rows);
    // g_bOpticalMedia is set before this RawFileSys is made. The RawFileSys then reports 2048-byte
    // sectors and one sector per read, which is checked before the scan runs.
    theApp.g_bOpticalMedia = 1;
    RecordingResults rec;
    RawFileSys raw;
    QCOMPARE(raw.SectorSize(), 2048u);
    QCOMPARE(raw.SectorsPerRead(), 1u);
    rec.attachRawScan(&raw);
    raw.ScanSectors(0, 12, 0x81);
    // The flag is cleared right after the scan, before the result is compared.
    theApp.g_bOpticalMedia = 0;
    QCOMPARE(foundSectors(), found);
}

QTEST_GUILESS_MAIN(TestRawScan)
#include "tst_rawscan.moc"
