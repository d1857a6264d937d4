// The copy of a carved movie or sound into the private temporary folder: the file name rule, the
// contiguous copy, the camera-movie rebuild (header part, media part found before the start,
// "skip" join, header fields by camera sub-kind), failures, and names or links that would lead
// out of the folder.

#include "ResultsTestKit.h"

#include "carving/CameraMovieLayout.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "results/CarvedCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 8 * kSector;
constexpr uint64_t kStart = 200; // start sector of the camera movies

// A medium of `sectors` sectors whose every byte is a function of its position, so that any copied
// range can be checked against its source.
QByteArray Medium(uint64_t sectors)
{
    QByteArray bytes(int(sectors * kSector), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void PutBE32(QByteArray &bytes, uint64_t offset, uint32_t value)
{
    qToBigEndian(value, bytes.data() + offset);
}

void PutLE32(QByteArray &bytes, uint64_t offset, uint32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void PutText(QByteArray &bytes, uint64_t offset, const char *text)
{
    std::memcpy(bytes.data() + offset, text, 4);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

} // namespace

class TestCarvedCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileName_data();
    void fileName();
    void contiguousCopyFromAFixedDisk();
    void mediaPart_data();
    void mediaPart();
    void skipJoin_data();
    void skipJoin();
    void subKinds_data();
    void subKinds();
    void failedReadsReturnNothing();
    void progressStateIsRestored();
    void nothingIsWrittenOutsideThePrivateFolder_data();
    void nothingIsWrittenOutsideThePrivateFolder();
    void aPlantedLinkIsNotFollowed();

private:
    // Puts `bytes` up as disk 0 and selects it as a source of `kind`.
    void UseMedium(const QByteArray &bytes, uint8_t kind);
    // A camera movie at kStart: header length H at byte 24, the media position P at the sub-kind's
    // offset, and an "mdat" atom of `media` bytes at `mdatSector` (none when 0).
    QByteArray CameraMovie(uint32_t header, int subKind, uint32_t position, uint64_t mdatSector, uint32_t media);
    QString Save(uint64_t start, uint64_t size, int subKind, const QString &name, bool progress = false);

    std::unique_ptr<ScanResults> m_window;
    std::shared_ptr<MemorySectorSource> m_source;
};

void TestCarvedCopy::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    theApp.g_nScanSectorSize = int32_t(kSector);
}

void TestCarvedCopy::init()
{
    m_window = NewWindow();
    // Each test starts with an empty private folder.
    QDir folder(PrivateTempFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
        folder.remove(name);
}

void TestCarvedCopy::cleanup()
{
    m_window.reset();
    DeviceTable::instance().clear();
    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_pScanResults = nullptr;
}

void TestCarvedCopy::UseMedium(const QByteArray &bytes, uint8_t kind)
{
    m_source = std::make_shared<MemorySectorSource>(bytes);
    DeviceSlot slot;
    slot.source = m_source;
    slot.media = kind == RemovableDisk ? MediaKind::Removable : MediaKind::Fixed;
    DeviceTable::instance().setDisk(0, slot);
    DriveEntry *drive = SelectDrive(kind);
    DiskDetailOf(drive)->DriveNumber = 0x80;
}

QByteArray TestCarvedCopy::CameraMovie(uint32_t header, int subKind, uint32_t position, uint64_t mdatSector,
                                       uint32_t media)
{
    QByteArray bytes = Medium(kStart + 64);
    const uint64_t at = kStart * kSector;
    PutBE32(bytes, at + 24, header);
    if (const uint32_t offset = CameraMovieMediaPositionOffset(uint8_t(subKind)))
        PutLE32(bytes, at + offset, position);
    if (mdatSector) {
        PutBE32(bytes, mdatSector * kSector, media);
        PutText(bytes, mdatSector * kSector + 4, "mdat");
    }
    return bytes;
}

QString TestCarvedCopy::Save(uint64_t start, uint64_t size, int subKind, const QString &name, bool progress)
{
    DosDir d{};
    d.nStart = start;
    d.nSize = size;
    d.bCameraMovieKind = uint8_t(subKind);
    d.bAttributes = FatAttribute::Archive;
    DosDirRef ref(d, name);
    return m_window->SaveCarvedFile(ref, name, progress);
}

void TestCarvedCopy::fileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("13 characters, four dropped") << "v:i,d?e@o.mov" << "0000000video.mov";
    QTest::newRow("15 characters") << "MVI_1234567.MOV" << "0000000MVI_1234567.MOV";
    QTest::newRow("16 characters kept") << "MVI_12345678.MOV" << "MVI_12345678.MOV";
    QTest::newRow("16 before cleaning, 15 after") << "MVI_1234:567.MOV" << "0000000MVI_1234567.MOV";
    QTest::newRow("slashes dropped") << "../../../../etc/cron.d/job" << "........etccron.djob";
    QTest::newRow("NUL dropped") << QStringLiteral("clip") + QChar(0) + QStringLiteral("name-is-long.mp4")
                                 << "clipname-is-long.mp4";
    QTest::newRow("empty") << "" << "0000000";
    QTest::newRow("300 characters keep the extension")
        << QString(296, QLatin1Char('x')) + ".mp4" << QString(251, QLatin1Char('x')) + ".mp4";
    QTest::newRow("two-byte characters cut whole")
        << QString(200, QChar(0xE9)) + ".mov" << QString(125, QChar(0xE9)) + ".mov";
    QTest::newRow("surrogate pairs never split")
        << QString::fromUtf8("\xF0\x9F\x8E\xA5").repeated(70) + ".avi"
        << QString::fromUtf8("\xF0\x9F\x8E\xA5").repeated(62) + ".avi";
}

void TestCarvedCopy::fileName()
{
    QFETCH(QString, name);
    const QString cleaned = CarvedFileName(name);
    QTEST(cleaned, "cleaned");
    QVERIFY(cleaned.toUtf8().size() <= 255);
    QVERIFY(!cleaned.contains(QLatin1Char('/')));
    QCOMPARE(QString::fromUtf8(cleaned.toUtf8()), cleaned);
}

void TestCarvedCopy::contiguousCopyFromAFixedDisk()
{
    const QByteArray medium = Medium(100);
    UseMedium(medium, FixedDisk);
    // Not a whole number of chunks, and more than 2^32 would be cut by a 32-bit size: 9,000 bytes.
    const QString path = Save(3, 9000, 2, QStringLiteral("MVI_0042_camera.MOV"));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("-MVI_0042_camera.MOV"));
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(PrivateTempFolder()).absoluteFilePath());
    QCOMPARE(ReadAll(path), medium.mid(3 * kSector, 9000));
    // Nothing else is left behind.
    QCOMPARE(QDir(PrivateTempFolder()).entryList(QDir::Files).size(), 1);
    // Past the end of the medium the copy ends with the medium: no zeros stand for what is not there.
    const QString tail = Save(96, 100000, 0, QStringLiteral("tail-of-the-disk.mp4"));
    QCOMPARE(ReadAll(tail), medium.mid(96 * kSector));
    // Nothing of the file can be read: no copy.
    QCOMPARE(Save(100, 5000, 0, QStringLiteral("past-the-end.mp4")), QString());
    m_source->setFailing(true);
    QCOMPARE(Save(3, 5000, 0, QStringLiteral("unreadable.mp4")), QString());
    QCOMPARE(QDir(PrivateTempFolder()).entryList(QDir::Files).size(), 2);
}

void TestCarvedCopy::mediaPart_data()
{
    QTest::addColumn<int>("tryFound"); // 0: no "mdat" in the five tries
    for (int t = 1; t <= 5; ++t)
        QTest::addRow("mdat at try %d", t) << t;
    QTest::newRow("mdat one step too far") << 6;
    QTest::newRow("no mdat") << 0;
}

void TestCarvedCopy::mediaPart()
{
    QFETCH(int, tryFound);
    // H = 1000: the header part is 1,024 bytes, N = 1; P = 9000 gives K = 2, so the search starts
    // 16 sectors before the start and steps back 8 sectors per try.
    const uint32_t header = 1000;
    const uint64_t mdat = tryFound ? kStart - 16 - 8 * uint64_t(tryFound - 1) : 0;
    const uint32_t media = 5000;
    const QByteArray medium = CameraMovie(header, 1, 9000, mdat, media);
    UseMedium(medium, RemovableDisk);
    const QString path = Save(kStart, 7000, 1, QStringLiteral("MOV01234_camera.MOV"));
    if (tryFound >= 1 && tryFound <= 5) {
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("MOV01234_camera.MOV"));
        QCOMPARE(ReadAll(path), medium.mid(int(kStart * kSector), header + 24) + medium.mid(int(mdat * kSector), media));
    } else {
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("-MOV01234_camera.MOV"));
        QCOMPARE(ReadAll(path), medium.mid(int(kStart * kSector), 7000));
        // The header part made way for the whole copy.
        QCOMPARE(QDir(PrivateTempFolder()).entryList(QDir::Files), QStringList{QStringLiteral("-MOV01234_camera.MOV")});
    }
}

void TestCarvedCopy::skipJoin_data()
{
    QTest::addColumn<uint32_t>("media");
    QTest::addColumn<bool>("joined");
    QTest::newRow("skip head inside the last chunk") << uint32_t(kChunk + 1000) << true;
    QTest::newRow("skip head ends at the chunk's end") << uint32_t(2 * kChunk - 8) << true;
    QTest::newRow("skip head across the chunk's end") << uint32_t(2 * kChunk - 6) << false;
    QTest::newRow("media part of whole chunks") << uint32_t(2 * kChunk) << false;
}

void TestCarvedCopy::skipJoin()
{
    QFETCH(uint32_t, media);
    QFETCH(bool, joined);
    const uint64_t mdat = kStart - 40;
    QByteArray medium = CameraMovie(100, 6, 8192 + 100, mdat, media);
    const uint32_t skip = 3000;
    const uint64_t end = mdat * kSector + media;
    if (end + 8 <= uint64_t(medium.size())) {
        PutBE32(medium, end, skip);
        PutText(medium, end + 4, "skip");
    }
    UseMedium(medium, RemovableDisk);
    // K = 2 from P = 8292: tries at start-16, -24, -32, -40.
    const QString path = Save(kStart, 100, 6, QStringLiteral("camera-movie-06.MOV"));
    const QByteArray headerPart = medium.mid(int(kStart * kSector), 124);
    const QByteArray mediaPart = medium.mid(int(mdat * kSector), int(media + (joined ? skip : 0)));
    QCOMPARE(ReadAll(path), headerPart + mediaPart);
}

void TestCarvedCopy::subKinds_data()
{
    QTest::addColumn<int>("subKind");
    QTest::addColumn<bool>("found");
    for (int kind = 1; kind <= 8; ++kind)
        QTest::addRow("sub-kind %d", kind) << kind << true;
    QTest::newRow("sub-kind 0: position 0, header of two chunks") << 0 << false;
    QTest::newRow("sub-kind 9: position 0, header of two chunks") << 9 << false;
}

void TestCarvedCopy::subKinds()
{
    QFETCH(int, subKind);
    QFETCH(bool, found);
    // H = 5000: N = 2. P = 16384 gives K = 3 (24 sectors back); position 0 gives K = -1, which
    // has no search start and goes to the whole copy.
    const uint32_t header = 5000;
    const uint64_t mdat = kStart - 24;
    const QByteArray medium = CameraMovie(header, subKind, 16384, mdat, 777);
    UseMedium(medium, RemovableDisk);
    const QString path = Save(kStart, 6000, subKind, QStringLiteral("sub-kind-test-movie.MOV"));
    if (found)
        QCOMPARE(ReadAll(path), medium.mid(int(kStart * kSector), header + 24) + medium.mid(int(mdat * kSector), 777));
    else
        QCOMPARE(ReadAll(path), medium.mid(int(kStart * kSector), 6000));
}

void TestCarvedCopy::failedReadsReturnNothing()
{
    // The search would start before sector 0: straight to the whole copy.
    QByteArray medium = CameraMovie(1000, 1, 9000, 0, 0);
    PutBE32(medium, 10 * kSector + 24, 1000);
    PutLE32(medium, 10 * kSector + 1886, 9000);
    UseMedium(medium, RemovableDisk);
    QCOMPARE(QFileInfo(Save(10, 3000, 1, QStringLiteral("near-the-start.MOV"))).fileName(),
             QStringLiteral("-near-the-start.MOV"));
    // A medium that cannot be read: no result, no file.
    UseMedium(medium, RemovableDisk);
    m_source->setFailing(true);
    QCOMPARE(Save(kStart, 3000, 1, QStringLiteral("unreadable-movie.MOV")), QString());
    QCOMPARE(QDir(PrivateTempFolder()).entryList(QDir::Files), QStringList{QStringLiteral("-near-the-start.MOV")});
    // A media chunk that reads as length 0 copies the whole file.
    medium = CameraMovie(1000, 1, 9000, kStart - 16, 0);
    UseMedium(medium, RemovableDisk);
    QCOMPARE(ReadAll(Save(kStart, 3000, 1, QStringLiteral("empty-media-part.MOV"))),
             medium.mid(int(kStart * kSector), 3000));
}

void TestCarvedCopy::progressStateIsRestored()
{
    UseMedium(Medium(200), FixedDisk);
    ScanResults &w = *m_window;
    bool seenExtracting = false;
    QTimer::singleShot(0, this, [&] {
        seenExtracting = g_bExtracting && w.LeftTree->selectionMode() == QAbstractItemView::NoSelection &&
                         w.ThumbList->selectionMode() == QAbstractItemView::NoSelection;
    });
    QVERIFY(!Save(0, 50000, 0, QStringLiteral("with-progress.mp4"), true).isEmpty());
    QVERIFY(seenExtracting);
    QCOMPARE(g_bExtracting, uint8_t(0));
    QVERIFY(w.ExtractProgressBar->isHidden());
    QCOMPARE(w.RightTree->selectionMode(), QAbstractItemView::SingleSelection);
}

void TestCarvedCopy::nothingIsWrittenOutsideThePrivateFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent steps") << "../../../../../../tmp/escaped.mov";
    QTest::newRow("absolute") << "/tmp/escaped-absolute.mov";
    QTest::newRow("dots only") << "..";
    QTest::newRow("markup and spaces") << "<b>x</b> ; rm -rf ~ .mov";
}

void TestCarvedCopy::nothingIsWrittenOutsideThePrivateFolder()
{
    QFETCH(QString, name);
    UseMedium(Medium(40), FixedDisk);
    const QString folder = QFileInfo(PrivateTempFolder()).absoluteFilePath();
    const QString path = Save(1, 2000, 0, name);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.mov")));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped-absolute.mov")));
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

void TestCarvedCopy::aPlantedLinkIsNotFollowed()
{
    UseMedium(Medium(40), FixedDisk);
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString planted = PrivateTempFolder() + QStringLiteral("/-0000000planted.mov");
    QVERIFY(QFile::link(victim, planted));
    QCOMPARE(Save(1, 2000, 0, QStringLiteral("planted.mov")), QString());
    QCOMPARE(ReadAll(victim), QByteArray("keep me"));
    QVERIFY(QFileInfo(planted).isSymLink());
}

QTEST_MAIN(TestCarvedCopy)
#include "tst_carvedcopy.moc"
