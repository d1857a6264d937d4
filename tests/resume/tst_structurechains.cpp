// Files whose clusters meet a volume's own structures: the exFAT allocation bitmap, up-case table and
// root folder, and the FAT32 root folder. A damaged table links a chain into one, a damaged entry or
// a forged scan file starts a file in one or just before one. Nothing of a structure is ever saved
// as a file's bytes: a file that starts in one saves nothing and is listed as not read from the
// source; a chain or a run of clusters that reaches one is saved up to it and listed apart, with
// what it lacks, as cut before the volume's own structures (nothing was unreadable). Each case is
// saved from the live scan and again after the scan was saved and resumed.
//
// The exFAT layouts: clusters of 4 KiB with the bitmap in cluster 2, the up-case table in 3 and 4 and
// the root folder in 5 (saving/exfat); clusters of 512 bytes with the bitmap in 2 to 16, the up-case
// table in 17 to 28 and the root folder in 29 (layouts/exfat-c512); clusters of 512 bytes with the
// bitmap in 2 to 5, the up-case table in 6 to 17 and the root folder in 18 (layouts/exfat-b2k-c512).

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "recovery/RecoveryStart.h"
#include "resume/ScanInfoSave.h"

#include <QtEndian>
#include <QtTest>

#include <optional>

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr int kPhotos = 9; // the last one deleted

QByteArray Photo(int n)
{
    return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(n));
}

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// Where a volume keeps its table and its clusters, and its structures.
struct Geometry
{
    qsizetype fatByte = 0;  // the first table's first byte
    qsizetype fatBytes = 0; // the length of each table
    int fats = 1;
    qsizetype heapByte = 0; // cluster 2's first byte
    qsizetype clusterBytes = 0;
    uint32_t rootCluster = 0;
    bool fat32 = false;

    QByteArray Cluster(const QByteArray &image, uint64_t cluster, qsizetype count = 1) const
    {
        return image.mid(heapByte + qsizetype(cluster - 2) * clusterBytes, count * clusterBytes);
    }
    // Sets the table entry of `from` to `to` in every copy of the table.
    void Link(QByteArray &image, uint64_t from, uint32_t to) const
    {
        if (fat32 && to == kEndOfChain)
            to = 0x0FFFFFFF;
        for (int copy = 0; copy < fats; ++copy)
            qToLittleEndian<uint32_t>(to, image.data() + fatByte + copy * fatBytes + qsizetype(from) * 4);
    }
};

Geometry ExFatGeometry(const QByteArray &image)
{
    const QByteArray sector = image.left(512);
    const ByteReader boot(sector);
    Geometry g;
    g.fatByte = qsizetype(boot.u32le(80)) * 512;
    g.fatBytes = qsizetype(boot.u32le(84)) * 512;
    g.heapByte = qsizetype(boot.u32le(88)) * 512;
    g.clusterBytes = qsizetype(512) << boot.u8(109);
    g.rootCluster = boot.u32le(96);
    return g;
}

Geometry Fat32Geometry(const QByteArray &image)
{
    const QByteArray sector = image.left(512);
    const ByteReader boot(sector);
    Geometry g;
    g.fat32 = true;
    g.fats = boot.u8(16);
    g.fatByte = qsizetype(boot.u16le(14)) * 512;
    g.fatBytes = qsizetype(boot.u32le(36)) * 512;
    g.heapByte = g.fatByte + g.fats * g.fatBytes;
    g.clusterBytes = qsizetype(boot.u8(13)) * 512;
    g.rootCluster = boot.u32le(44);
    return g;
}

// What a save gave of one file: its bytes (none when nothing was written), and how it was listed.
struct Outcome
{
    std::optional<QByteArray> bytes;
    bool unreadable = false;      // listed among the files not read from the source
    uint64_t beforeStructure = 0; // listed as cut before the volume's own structures, lacking these bytes
    uint64_t cut = 0;             // listed as cut short by what could not be read
    QString heading, report;
};

// Saves everything found into `dest` and tells what became of the file `name` at `path` below Root.
Outcome SaveAndFind(const QString &dest, const QString &path, const QString &name)
{
    QSavingFilesThread saver;
    Outcome out;
    if (!QDir().mkpath(dest) || !SaveEverything(saver, dest))
        return out;
    const QString file = dest + QStringLiteral("/Root/") + path;
    if (QFileInfo::exists(file))
        out.bytes = ReadAll(file);
    for (const UnsavedEntry &u : saver.UnsavedEntries())
        out.unreadable =
            out.unreadable || (u.name == name && u.reason == QSavingFilesThread::UnreadableReason());
    for (const PartlyReadFile &p : saver.PartlyReadFiles()) {
        if (p.name != name)
            continue;
        out.beforeStructure += p.structureBytes;
        out.cut += p.cutBytes;
    }
    out.heading = saver.PartlyReadReportHeading();
    out.report = saver.PartlyReadReport();
    return out;
}

// The file was saved as `kept` and listed as cut before a structure of its volume's file system
// (`family`), lacking `lacks` bytes; or, without `kept`, nothing of it was written and it was listed
// as not read from the source.
void CheckOutcome(const Outcome &got, const std::optional<QByteArray> &kept, uint64_t lacks,
                  const QString &name, uint8_t family)
{
    if (!kept) {
        QVERIFY2(!got.bytes, qPrintable(name));
        QVERIFY2(got.unreadable, qPrintable(name));
        return;
    }
    QVERIFY2(got.bytes, qPrintable(name));
    QCOMPARE(got.bytes->size(), kept->size());
    QVERIFY2(*got.bytes == *kept, qPrintable(name));
    QVERIFY(!got.unreadable);
    QCOMPARE(got.cut, uint64_t(0));
    QCOMPARE(got.beforeStructure, lacks);
    if (lacks != 0) {
        // Nothing was unreadable: the file is told as cut, under its own heading.
        QCOMPARE(got.heading, CutShortHeading());
        // Named as the file system has them: FAT32 has no bitmap or up-case table.
        const QString list =
            family == FsFamilyCode::Fat
                ? QStringLiteral("Saved cut short where their clusters reach the volume's root folder, which "
                                 "holds no file's data:\n")
                : QStringLiteral(
                      "Saved cut short where their clusters reach the volume's own structures (its "
                      "allocation bitmap, up-case table or root folder), which hold no file's data:\n");
        QVERIFY2(got.report.startsWith(list + name + QStringLiteral(" in ")), qPrintable(got.report));
    }
}

// Scans the served volume, lets `forge` change the entries found, then saves: `check` is called with
// the live save's folder; then the scan is saved (with the forged entries), resumed, saved again and
// `check` called with that folder. The source is never written.
void LiveAndResumed(const QByteArray &image, uint8_t family, const std::function<void()> &forge,
                    const std::function<void(const QString &)> &check)
{
    QTemporaryDir temp;
    const uint64_t sectors = uint64_t(image.size()) / 512;
    theApp.g_nListMode = ListMode::NormalList;
    LiveVolume served(image, family);
    ScanSelected(family, sectors);
    forge();
    check(temp.filePath(QStringLiteral("scanned")));
    if (QTest::currentTestFailed())
        return;
    const QString file = temp.filePath(QStringLiteral("card.DAT"));
    QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    g_pSelectedDrive = nullptr;

    QStringList errors;
    QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
    check(temp.filePath(QStringLiteral("resumed")));
    QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
}

} // namespace

class TestStructureChains : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    // The table links a photo's second cluster into a structure. The scan file keeps no flag for a
    // file kept in one run, so the resume reads the photo through that chain: it is saved as far as
    // the chain goes before the structure (its first two clusters). The live scan, which knows the
    // photo is kept in one run, saves it whole. Every other photo comes back whole both times.
    void linkIntoAStructure_data()
    {
        QTest::addColumn<uint32_t>("target"); // where the photo's second cluster links to
        QTest::newRow("the bitmap's first cluster") << 2u;
        QTest::newRow("the bitmap's second cluster") << 3u;
        QTest::newRow("the bitmap's last cluster") << 5u;
        QTest::newRow("the up-case table's first cluster") << 6u;
        QTest::newRow("the up-case table's second cluster") << 7u;
        QTest::newRow("the up-case table's last cluster") << 17u;
        QTest::newRow("the root folder's first cluster") << 18u;
        QTest::newRow("the root folder's second cluster") << 0u;
    }
    void linkIntoAStructure()
    {
        QFETCH(uint32_t, target);
        RecoverySignatures signatures;
        QByteArray image = qUncompress(ReadAll(QUARVEL_FIXTURES "/layouts/exfat-b2k-c512.img.qz"));
        QVERIFY(!image.isEmpty());
        const Geometry g = ExFatGeometry(image);
        QCOMPARE(g.rootCluster, 18u);
        constexpr uint32_t kFree = 16000, kPhoto = 40;
        if (target == 0) {
            // The root folder grows by a free cluster.
            target = kFree;
            g.Link(image, g.rootCluster, kFree);
            g.Link(image, kFree, kEndOfChain);
        }
        g.Link(image, kPhoto, kPhoto + 1);
        g.Link(image, kPhoto + 1, target);

        bool resumed = false;
        LiveAndResumed(
            image, FsFamilyCode::ExFat, [] {},
            [&](const QString &dest) {
                const DosDir *photo = EntryNamed(PhotoName(1));
                QVERIFY(photo);
                QCOMPARE(photo->nStart, uint64_t(kPhoto));
                QVERIFY(theApp.g_pExFat->IsStructureCluster(target));
                const QByteArray whole = Photo(1);
                const Outcome got = SaveAndFind(dest, QStringLiteral("DCIM/") + PhotoName(1), PhotoName(1));
                if (resumed)
                    CheckOutcome(got, whole.left(2 * 512), uint64_t(whole.size() - 2 * 512), PhotoName(1),
                                 FsFamilyCode::ExFat);
                else
                    CheckOutcome(got, whole, 0, PhotoName(1), FsFamilyCode::ExFat);
                for (int n = 2; n < kPhotos; ++n)
                    QCOMPARE(ReadAll(dest + QStringLiteral("/Root/DCIM/") + PhotoName(n)), Photo(n));
                resumed = true;
            });
    }

    // A photo kept in one run whose entry (or scan file) says it starts in a structure, or just
    // before one, or whose run reaches a cluster the root folder grew into. Read as one run (or, where
    // `chain`, through the table), it stops before the structure as a chain does.
    void startInOrNearAStructure_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("path");    // of the photo, below Root
        QTest::addColumn<int>("start");       // its first cluster, from the photo's own (-1: as it is)
        QTest::addColumn<int>("structure");   // or a cluster of the volume's structures (-1: none)
        QTest::addColumn<int>("rootGrowsTo"); // the root's second cluster, from the photo's own (-1: none)
        QTest::addColumn<bool>("chain");      // the live entry follows the table
        QTest::addColumn<int>("kept");        // clusters saved (-1: nothing, listed as not read)

        const QString k4 = QStringLiteral("saving/exfat"), k512 = QStringLiteral("layouts/exfat-c512");
        const QString photo4 = QStringLiteral("DCIM/100CANON/IMG_0001.JPG");
        const QString photo512 = QStringLiteral("DCIM/IMG_0001.JPG");
        const struct
        {
            const char *name;
            int cluster;
        } layout4[] = {{"the bitmap", 2},
                       {"the up-case table's first cluster", 3},
                       {"the up-case table's last cluster", 4},
                       {"the root folder", 5}},
          layout512[] = {{"the bitmap's first cluster", 2},
                         {"the bitmap's middle cluster", 9},
                         {"the bitmap's last cluster", 16},
                         {"the up-case table's first cluster", 17},
                         {"the up-case table's middle cluster", 22},
                         {"the up-case table's last cluster", 28},
                         {"the root folder", 29}};
        for (const auto &s : layout4)
            QTest::addRow("4 KiB clusters: in %s", s.name)
                << k4 << photo4 << -1 << s.cluster << -1 << false << -1;
        for (const auto &s : layout512)
            QTest::addRow("512-byte clusters: in %s", s.name)
                << k512 << photo512 << -1 << s.cluster << -1 << false << -1;
        QTest::newRow("512-byte clusters: in the up-case table's middle cluster, by its chain")
            << k512 << photo512 << -1 << 22 << -1 << true << -1;
        QTest::newRow("512-byte clusters: in the root folder, by its chain")
            << k512 << photo512 << -1 << 29 << -1 << true << -1;
        for (const auto &[fixture, path, name] :
             {std::tuple{k4, photo4, "4 KiB"}, {k512, photo512, "512-byte"}}) {
            QTest::addRow("%s clusters: a run reaching the root folder's second cluster", name)
                << fixture << path << 0 << -1 << 3 << false << 3;
            QTest::addRow("%s clusters: just before the root folder's second cluster", name)
                << fixture << path << 2 << -1 << 3 << false << 1;
            QTest::addRow("%s clusters: two before the root folder's second cluster", name)
                << fixture << path << 1 << -1 << 3 << false << 2;
            QTest::addRow("%s clusters: in the root folder's second cluster", name)
                << fixture << path << 3 << -1 << 3 << false << -1;
        }
    }
    void startInOrNearAStructure()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, path);
        QFETCH(int, start);
        QFETCH(int, structure);
        QFETCH(int, rootGrowsTo);
        QFETCH(bool, chain);
        QFETCH(int, kept);
        RecoverySignatures signatures;
        QByteArray image = qUncompress(ReadAll(QStringLiteral(QUARVEL_FIXTURES "/%1.img.qz").arg(fixture)));
        QVERIFY(!image.isEmpty());
        const Geometry g = ExFatGeometry(image);
        const QString name = path.section(u'/', -1);

        // Where the photo lies, from a scan of the volume as it is.
        uint64_t photoStart = 0, size = 0;
        {
            LiveVolume served(image, FsFamilyCode::ExFat);
            ScanSelected(FsFamilyCode::ExFat, uint64_t(image.size()) / 512);
            const DosDir *photo = EntryNamed(name);
            QVERIFY(photo);
            QCOMPARE(int(photo->bAllocFlag), 0); // kept in one run
            photoStart = photo->nStart;
            size = photo->nSize;
            ResetResumeState();
        }
        QVERIFY(uint64_t(g.clusterBytes) * 4 < size);
        const QByteArray original = image;
        if (rootGrowsTo >= 0) {
            g.Link(image, g.rootCluster, uint32_t(photoStart + uint64_t(rootGrowsTo)));
            g.Link(image, photoStart + uint64_t(rootGrowsTo), kEndOfChain);
        }
        const uint64_t first = structure >= 0 ? uint64_t(structure) : photoStart + uint64_t(start);
        std::optional<QByteArray> expected;
        if (kept >= 0)
            expected = g.Cluster(original, first, kept);
        const uint64_t lacks = kept >= 0 ? size - uint64_t(kept) * uint64_t(g.clusterBytes) : 0;

        LiveAndResumed(
            image, FsFamilyCode::ExFat,
            [&] {
                DosDir *photo = EntryNamed(name);
                QVERIFY(photo);
                photo->nStart = first;
                photo->bAllocFlag = chain ? 1 : 0;
                QCOMPARE(theApp.g_pExFat->IsStructureCluster(first), kept < 0);
            },
            [&](const QString &dest) {
                CheckOutcome(SaveAndFind(dest, path, name), expected, lacks, name, FsFamilyCode::ExFat);
            });
    }

    // A FAT32 root folder of two clusters, the second far after the first: a file's chain linked into
    // it, and a file, live or deleted, that starts in it.
    void fat32RootFolder_data()
    {
        QTest::addColumn<bool>("deleted");    // the deleted photo, read over free clusters
        QTest::addColumn<int>("startInRoot"); // its first cluster: the root's first (1), second (2)
        QTest::addColumn<bool>("linked");     // the photo's second cluster links to the root's second
        QTest::newRow("a chain linked into the root folder's second cluster") << false << 0 << true;
        QTest::newRow("a live file that starts in the root folder's first cluster") << false << 1 << false;
        QTest::newRow("a live file that starts in the root folder's second cluster") << false << 2 << false;
        QTest::newRow("a deleted file that starts in the root folder's first cluster") << true << 1 << false;
        QTest::newRow("a deleted file that starts in the root folder's second cluster") << true << 2 << false;
    }
    void fat32RootFolder()
    {
        QFETCH(bool, deleted);
        QFETCH(int, startInRoot);
        QFETCH(bool, linked);
        RecoverySignatures signatures;
        FatImage made({QStringLiteral("-F"), QStringLiteral("32")}, 34816);
        QVERIFY(made.isValid() && made.mkdir(QStringLiteral("/DCIM")));
        for (int n = 1; n <= kPhotos; ++n)
            QVERIFY(made.put(QStringLiteral("/DCIM/") + PhotoName(n), Photo(n)));
        QVERIFY(made.del(QStringLiteral("/DCIM/") + PhotoName(kPhotos)));
        QByteArray image = made.bytes();
        const Geometry g = Fat32Geometry(image);

        // The photo as the scan finds it: a live one by its name, the deleted one by its size.
        const QByteArray whole = Photo(deleted ? kPhotos : 1);
        QString name;
        uint64_t photoStart = 0;
        const auto find = [&]() -> DosDir * {
            for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
                DosDir *e = ref->pEntry;
                if (!(e->bAttributes & FatAttribute::Folder) && bool(e->bDeleted) == deleted &&
                    e->nSize == uint64_t(whole.size()) && (deleted || DosDirName(*e) == PhotoName(1)))
                    return e;
            }
            return nullptr;
        };
        {
            LiveVolume served(image, FsFamilyCode::Fat);
            ScanSelected(FsFamilyCode::Fat, uint64_t(image.size()) / 512);
            const DosDir *photo = find();
            QVERIFY(photo);
            photoStart = photo->nStart;
            name = DosDirName(*photo);
            ResetResumeState();
        }
        // The root grows into a free cluster far after the photos.
        const uint32_t second = 20000;
        QVERIFY(g.heapByte + qsizetype(second) * g.clusterBytes < image.size());
        g.Link(image, g.rootCluster, second);
        g.Link(image, second, kEndOfChain);
        std::optional<QByteArray> expected;
        uint64_t lacks = 0;
        if (linked) {
            g.Link(image, photoStart + 1, second);
            expected = whole.left(2 * g.clusterBytes);
            lacks = uint64_t(whole.size() - 2 * g.clusterBytes);
        }
        const uint64_t first = startInRoot == 1 ? g.rootCluster : startInRoot == 2 ? second : photoStart;

        LiveAndResumed(
            image, FsFamilyCode::Fat,
            [&] {
                DosDir *photo = find();
                QVERIFY(photo);
                photo->nStart = first;
            },
            [&](const QString &dest) {
                const Outcome got = SaveAndFind(dest, QStringLiteral("DCIM/") + name, name);
                if (deleted) {
                    // Nothing of it is written, wherever a deleted file goes.
                    for (const QString &f : FilesBelow(dest))
                        QVERIFY2(ReadAll(dest + u'/' + f).size() != whole.size(), qPrintable(f));
                    QVERIFY(got.unreadable);
                    return;
                }
                CheckOutcome(got, expected, lacks, name, FsFamilyCode::Fat);
            });
    }
};

QTEST_MAIN(TestStructureChains)
#include "tst_structurechains.moc"
