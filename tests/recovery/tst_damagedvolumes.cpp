// Volumes that lost their first boot sector (tests/fixtures/damaged, scripts/make-fixtures-damaged.sh)
// where the program meets volumes: a partition of a disk and a card without partition table in
// the drive list, a disk image with and without a partition table, an image of the volume. Each is
// listed with its file system, scanned by that file system's scanner from the copy of the boot
// sector, and every file comes back by name, in its folder, byte for byte as the intact volume held
// it. A volume whose copies are lost too is treated as before: it gets the sector scan.

#include "RecoveryKit.h"

#include "common/ImageFileKit.h"
#include "common/MachineTree.h"

#include "media/DiskIdentity.h"
#include "media/DriveList.h"
#include "media/PartitionTable.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QtTest>

#include <cstring>

namespace {

enum class Place
{
    FixedDiskPartition,    // drive list: a partition at 2048 of a fixed disk with a partition table
    Card,                  // drive list: a removable disk that is the volume, no partition table
    DiskImage,             // image of a disk with a partition table, the volume at 2048
    DiskImageWithoutTable, // image of a disk that is the volume
    VolumeImage,           // image of the volume, made when the drive list called it "RAW"
};

constexpr uint64_t kPartitionStart = 2048;

// A volume of tests/fixtures/damaged, unpacked once.
QByteArray DamagedVolume(const QString &name)
{
    static QHash<QString, QByteArray> unpacked;
    if (!unpacked.contains(name))
        unpacked.insert(name, qUncompress(ReadAll(QStringLiteral(QUARVEL_FIXTURES "/damaged/") + name +
                                                  QStringLiteral(".img.qz"))));
    return unpacked.value(name);
}

// The sectors that hold a volume's copy of its boot sector (exFAT: of its boot region).
std::pair<qsizetype, qsizetype> CopySpan(const QString &fs, const QByteArray &volume)
{
    if (fs == QLatin1String("ntfs"))
        return {volume.size() - 512, 512};
    if (fs == QLatin1String("exfat"))
        return {12 * 512, 12 * 512};
    return {6 * 512, 512};
}

// The volume as it was before it lost its first sectors: the copy put back in front.
QByteArray Intact(const QString &fs, QByteArray volume)
{
    const auto [at, length] = CopySpan(fs, volume);
    return volume.replace(0, length, volume.mid(at, length));
}

// The volume after it lost its copy as well.
QByteArray WithoutCopy(const QString &fs, QByteArray volume)
{
    const auto [at, length] = CopySpan(fs, volume);
    return volume.replace(at, length, QByteArray(length, '\0'));
}

uint8_t TableType(const QString &fs)
{
    return fs == QLatin1String("fat32") ? 0x0C : 0x07;
}

QByteArray DiskRecord(uint64_t sectors)
{
    DiskDetail disk;
    disk.DriveNumber = 0x81;
    disk.TotalSectors = sectors;
    disk.BytesPerSector = 512;
    DiskIdentity identity;
    std::strcpy(identity.Model, "SD Card Reader");
    QByteArray record(int(DriveLayout::DiskDetailSize + DriveLayout::DiskIdentitySize), 0);
    SerializeDiskDetail(disk, reinterpret_cast<uint8_t *>(record.data()));
    SerializeDiskIdentity(identity, reinterpret_cast<uint8_t *>(record.data()) + DriveLayout::DiskDetailSize);
    return record;
}

// The record of a card the drive list found no file system on.
QByteArray RawVolumeRecord(uint64_t sectors)
{
    VolumeDetail volume;
    SetFieldText(volume.RootPath, QStringLiteral("E:\\"));
    SetFieldText(volume.TypeText, QStringLiteral("REMOVABLE"));
    SetFieldText(volume.FileSystemName, QStringLiteral("RAW"));
    volume.PartitionType = PartitionTypeCode::Fat;
    volume.FsFamily = FsFamilyCode::ExFat;
    volume.TotalSectors = volume.EndSector = sectors;
    volume.TotalBytes = sectors * 512;
    QByteArray record(int(DriveLayout::VolumeDetailSize), 0);
    SerializeVolumeDetail(volume, reinterpret_cast<uint8_t *>(record.data()));
    return record;
}

// Writes a file that holds `bytes`, leaving holes where they are zeros (the volumes are mostly
// empty: this keeps the test quick).
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(bytes.size()))
        return false;
    constexpr qsizetype kBlock = 64 * 1024;
    static const QByteArray zeros(kBlock, '\0');
    for (qsizetype at = 0; at < bytes.size(); at += kBlock) {
        const qsizetype length = std::min(kBlock, bytes.size() - at);
        if (std::memcmp(bytes.constData() + at, zeros.constData(), size_t(length)) == 0)
            continue;
        if (!f.seek(at) || f.write(bytes.constData() + at, length) != length)
            return false;
    }
    return true;
}

// The volume placed on a made-up machine or in an image file, and the entry the drive list or the
// image check made for it (null when there is none).
struct PlacedVolume
{
    DriveEntry *entry = nullptr;
    bool image = false;
    QString imagePath;

    // A partition `grown` sectors longer than the volume holds them after it (zeros).
    PlacedVolume(Place place, const QString &fs, const QByteArray &formatted, const QString &folder,
                 uint64_t grown = 0)
    {
        const QByteArray volume = formatted + QByteArray(qsizetype(grown * 512), '\0');
        const uint64_t sectors = uint64_t(volume.size()) / 512;
        // A disk with a partition table whose one entry holds the volume.
        auto disk = [&] {
            QByteArray bytes = Mbr({{TableType(fs), uint32_t(kPartitionStart), uint32_t(sectors)}});
            bytes.resize(qsizetype(kPartitionStart * 512), '\0');
            return bytes + volume;
        };
        switch (place) {
        case Place::FixedDiskPartition: {
            MachineTree tree(folder + "/machine");
            tree.addDisk("sda", "8:0", kPartitionStart + sectors, false);
            tree.addPartition("sda", "sda1", 1, "8:1", kPartitionStart, sectors);
            write(tree.dev("sda"), disk());
            write(tree.dev("sda1"), volume);
            build(tree);
            break;
        }
        case Place::Card: {
            MachineTree tree(folder + "/machine");
            tree.addDisk("sdb", "8:16", sectors, true);
            write(tree.dev("sdb"), volume);
            build(tree);
            break;
        }
        case Place::DiskImage:
            addImage(folder, disk(), FixedDiskImage, DiskRecord(kPartitionStart + sectors));
            break;
        case Place::DiskImageWithoutTable:
            addImage(folder, volume, RemovableDiskImage, DiskRecord(sectors));
            break;
        case Place::VolumeImage:
            addImage(folder, volume, VolumeImage, RawVolumeRecord(sectors));
            break;
        }
    }

    // The range a scan of the entry covers: an image of a volume from its start to its trailer's
    // sector count, every other volume its own sectors.
    std::pair<uint64_t, uint64_t> range() const
    {
        const VolumeDetail *v = VolumeDetailOf(entry);
        if (entry->Kind == VolumeImage)
            return {0, m_imageSectors};
        return {v->StartSector, v->EndSector};
    }

    // Every file that holds the volume still holds what was written to it.
    bool unchanged() const
    {
        for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
            if (ReadAll(it.key()) != it.value())
                return false;
        return true;
    }

private:
    void write(const QString &path, const QByteArray &bytes)
    {
        if (WriteFile(path, bytes))
            m_written.insert(path, bytes);
    }

    void build(const MachineTree &tree)
    {
        LinuxDrives::SetRoots(tree.roots());
        CCreateDiskDriveList builder;
        builder.BuildDriveList();
        for (DriveEntry *e = g_pDriveList; e && !entry; e = e->Next)
            if (e->Kind == Volume)
                entry = e;
    }

    void addImage(const QString &folder, const QByteArray &sectors, uint8_t kind, const QByteArray &record)
    {
        imagePath = folder + "/source.img";
        image = true;
        m_imageSectors = uint64_t(sectors.size()) / 512;
        write(imagePath, ImageFile(sectors, kind, record, uint32_t(m_imageSectors), "today"));
        if (AddImageFileEntry(imagePath) != ImageFileCheck::Added)
            return;
        for (DriveEntry *e = g_pDriveList; e && !entry; e = e->Next)
            if (e->Kind == ImageVolume || e->Kind == VolumeImage)
                entry = e;
    }

    uint64_t m_imageSectors = 0;
    QHash<QString, QByteArray> m_written;
};

// One scan of a placed volume by the scanner its entry chooses, with every found entry filed in
// the result indexes, and the saver that follows it.
struct ScannedVolume
{
    ResultTree tree; // last to go: its reset frees the scanner
    IndexingResults results;
    RecoverySignatures signatures;
    bool noBoot = true;

    explicit ScannedVolume(const PlacedVolume &placed)
    {
        g_pSelectedDrive = placed.entry;
        theApp.g_bImageMode = placed.image ? 1 : 0;
        theApp.g_strImagePath = placed.imagePath;
        theApp.g_pScanResults = &results;
        const auto [first, end] = placed.range();
        switch (ChooseScanner(placed.entry)) {
        case ScannerChoice::Fat:
            noBoot = run(theApp.g_pDosPartition, first, end);
            break;
        case ScannerChoice::ExFat:
            noBoot = run(theApp.g_pExFat, first, end);
            break;
        case ScannerChoice::Ntfs:
            noBoot = run(theApp.g_pNtfs, first, end);
            break;
        default:
            break;
        }
        theApp.g_pScanResults = nullptr;
    }

    QStringList names() const
    {
        QStringList all;
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            all << QString::fromUtf16(ref->pEntry->pName, qsizetype(WideStrLen255(ref->pEntry->pName)));
        return all;
    }

private:
    template<typename Scanner> bool run(Scanner *&installed, uint64_t first, uint64_t end)
    {
        installed = new Scanner;
        installed->SetRange(first, end);
        installed->Scan(0);
        return installed->m_bNoBoot != 0;
    }
};

// Saved files below `folder`, by path, with their digests.
QMap<QString, QByteArray> SavedFiles(const QString &folder)
{
    QMap<QString, QByteArray> saved;
    for (const QString &f : FilesBelow(folder))
        saved.insert(f, Sha256(ReadAll(folder + u'/' + f)));
    return saved;
}

struct ManifestFile
{
    bool live;
    QString path;
    QByteArray sha256;
};

QList<ManifestFile> Manifest(const QString &fs)
{
    QList<ManifestFile> files;
    for (const QString &line :
         QString::fromUtf8(ReadAll(QStringLiteral(QUARVEL_FIXTURES "/damaged/manifest.txt"))).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (f.size() == 4 && f[0] == fs)
            files.append({f[1] == QLatin1String("live"), f[2], f[3].toLatin1()});
    }
    return files;
}

// The name a deleted file is listed under: FAT loses the first character of a short name.
QString DeletedName(const QString &fs, const QString &path)
{
    const QString name = path.section(u'/', -1);
    return fs == QLatin1String("fat32") ? u'X' + name.mid(1) : name;
}

} // namespace

class TestDamagedVolumes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        FreeDriveLists();
        DeviceTable::instance().clear();
        ResetPartitionWalk();
        g_nNextDriveId = 1;
    }
    void cleanup()
    {
        FreeDriveLists();
        DeviceTable::instance().clear();
        LinuxDrives::SetRoots(DriveRoots{});
        LinuxDrives::Install(LinuxMachine{});
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
    }

    void listedAndRecovered_data();
    void listedAndRecovered();
    void savesWhatTheIntactVolumeHeld_data();
    void savesWhatTheIntactVolumeHeld();
};

void TestDamagedVolumes::listedAndRecovered_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("copyKept");
    QTest::addColumn<QString>("listedAs"); // empty: no volume entry
    QTest::addColumn<int>("scanner");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<qulonglong>("grown"); // sectors the partition holds past the volume

    const int fat = int(ScannerChoice::Fat), exfat = int(ScannerChoice::ExFat),
              ntfs = int(ScannerChoice::Ntfs);
    const struct
    {
        const char *fs, *name;
        int scanner;
    } systems[] = {{"ntfs", "NTFS", ntfs}, {"exfat", "exFAT", exfat}, {"fat32", "FAT32", fat}};
    const struct
    {
        Place place;
        const char *text;
    } places[] = {{Place::FixedDiskPartition, "partition of a fixed disk"},
                  {Place::Card, "card without partition table"},
                  {Place::DiskImage, "disk image"},
                  {Place::DiskImageWithoutTable, "disk image without partition table"},
                  {Place::VolumeImage, "volume image"}};
    for (const auto &s : systems) {
        for (const auto &p : places) {
            // An image without partition table yields a FAT volume only for 4 to 128 sectors a
            // cluster, intact or not; this FAT32 volume has 1.
            const bool none = p.place == Place::DiskImageWithoutTable && QLatin1String(s.fs) == "fat32";
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(s.name, p.text)))
                << s.fs << int(p.place) << true << (none ? QString() : QString(s.name))
                << (none ? 0 : s.scanner) << true << 0ULL;
        }
    }
    // Without the copy as well: what the system or the partition table says, and the sector scan
    // (run for a card and a disk image; the scanners do not look at where a volume lies). Type 07
    // is NTFS's and exFAT's alike: by itself it names nothing, and the volume is listed unknown.
    for (const auto &s : systems) {
        const QString fromTable = QLatin1String(s.fs) == "fat32" ? "FAT32" : "RAW";
        const int tableScanner = QLatin1String(s.fs) == "fat32" ? fat : exfat;
        const QString prefix = QStringLiteral("%1 without its copy, ").arg(s.name);
        QTest::newRow(qPrintable(prefix + "partition of a fixed disk"))
            << s.fs << int(Place::FixedDiskPartition) << false << "RAW" << exfat << false << 0ULL;
        QTest::newRow(qPrintable(prefix + "card"))
            << s.fs << int(Place::Card) << false << "RAW" << exfat << true << 0ULL;
        QTest::newRow(qPrintable(prefix + "disk image"))
            << s.fs << int(Place::DiskImage) << false << fromTable << tableScanner << true << 0ULL;
        QTest::newRow(qPrintable(prefix + "disk image without partition table"))
            << s.fs << int(Place::DiskImageWithoutTable) << false << QString() << 0 << false << 0ULL;
        QTest::newRow(qPrintable(prefix + "volume image"))
            << s.fs << int(Place::VolumeImage) << false << "RAW" << exfat << false << 0ULL;
    }
    // NTFS formatted shorter than its partition, or a partition grown after it, keeps its copy in its
    // own last sector. In a disk image it is found up to a sixteenth of the partition (at most 16 MiB)
    // before the end, and the volume is walked from it; further, and in the drive list, where the
    // system's partition is searched at its last sector only, the volume gets the sector scan.
    QTest::newRow("NTFS, disk image, partition grown by a twentieth")
        << "ntfs" << int(Place::DiskImage) << true << "NTFS" << ntfs << true << 819ULL;
    // 1092 is a sixteenth of the partition of 17476 sectors the volume grows into; a sector more is
    // further.
    QTest::newRow("NTFS, disk image, partition grown by a sixteenth")
        << "ntfs" << int(Place::DiskImage) << true << "NTFS" << ntfs << true << 1092ULL;
    QTest::newRow("NTFS, disk image, partition grown by a sector more than a sixteenth")
        << "ntfs" << int(Place::DiskImage) << true << "RAW" << exfat << false << 1093ULL;
    QTest::newRow("NTFS, disk image, partition grown by a sixth")
        << "ntfs" << int(Place::DiskImage) << true << "RAW" << exfat << true << 2731ULL;
    QTest::newRow("NTFS, partition of a fixed disk grown by a twentieth")
        << "ntfs" << int(Place::FixedDiskPartition) << true << "RAW" << exfat << false << 819ULL;
}

void TestDamagedVolumes::listedAndRecovered()
{
    QFETCH(QString, fs);
    QFETCH(int, place);
    QFETCH(bool, copyKept);
    QFETCH(QString, listedAs);
    QFETCH(int, scanner);
    QFETCH(bool, scan);
    QFETCH(qulonglong, grown);

    const QByteArray damaged = DamagedVolume(fs);
    QVERIFY(!damaged.isEmpty());
    QTemporaryDir dir;
    const PlacedVolume placed(Place(place), fs, copyKept ? damaged : WithoutCopy(fs, damaged), dir.path(),
                              grown);
    if (listedAs.isEmpty()) {
        QVERIFY(!placed.entry);
        return;
    }
    QVERIFY(placed.entry);
    const VolumeDetail *volume = VolumeDetailOf(placed.entry);
    QCOMPARE(FieldText(volume->FileSystemName), listedAs);
    QCOMPARE(int(ChooseScanner(placed.entry)), scanner);
    if (!scan)
        return;

    const ScannedVolume scanned(placed);
    const QStringList names = scanned.names();
    const QList<ManifestFile> manifest = Manifest(fs);
    QVERIFY(!manifest.isEmpty());
    if (!copyKept || listedAs == QLatin1String("RAW")) {
        // The sector scan: files are found by their contents, none by its name.
        QVERIFY(scanned.noBoot);
        for (const ManifestFile &m : manifest)
            QVERIFY2(!names.contains(m.path.section(u'/', -1)), qPrintable(m.path));
        QVERIFY(placed.unchanged());
        return;
    }
    QVERIFY(!scanned.noBoot);

    QSavingFilesThread thread;
    const QString dest = dir.filePath("dest");
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(SaveEverything(thread, dest));
    QVERIFY(thread.UnsavedEntries().isEmpty());
    const QMap<QString, QByteArray> saved = SavedFiles(dest);
    const QList<QByteArray> digests = saved.values();
    for (const ManifestFile &m : manifest) {
        if (m.live) {
            // By its name, in its folder, with its bytes.
            QCOMPARE(saved.value("Root/" + m.path), m.sha256);
        } else {
            QVERIFY2(names.contains(DeletedName(fs, m.path)), qPrintable(m.path));
            QVERIFY2(digests.contains(m.sha256), qPrintable(m.path));
        }
    }
    // Neither the scan nor the save wrote to the source.
    QVERIFY(placed.unchanged());
}

void TestDamagedVolumes::savesWhatTheIntactVolumeHeld_data()
{
    QTest::addColumn<QString>("fs");
    QTest::newRow("NTFS") << "ntfs";
    QTest::newRow("exFAT") << "exfat";
    QTest::newRow("FAT32") << "fat32";
}

// The volume before and after it lost its first sectors, on the same card: the same files under
// the same names and folders, with the same bytes, deleted ones and found ones included.
void TestDamagedVolumes::savesWhatTheIntactVolumeHeld()
{
    QFETCH(QString, fs);
    const QByteArray damaged = DamagedVolume(fs);
    QVERIFY(!damaged.isEmpty());
    QMap<QString, QByteArray> saves[2];
    for (int intact = 0; intact < 2; ++intact) {
        init();
        QTemporaryDir dir;
        const PlacedVolume placed(Place::Card, fs, intact ? Intact(fs, damaged) : damaged, dir.path());
        QVERIFY(placed.entry);
        ScannedVolume scan(placed);
        QVERIFY(!scan.noBoot);
        QSavingFilesThread thread;
        const QString dest = dir.filePath("dest");
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(SaveEverything(thread, dest));
        saves[intact] = SavedFiles(dest);
        cleanup();
    }
    QVERIFY(saves[1].size() >= Manifest(fs).size());
    QCOMPARE(saves[0], saves[1]);
}

QTEST_GUILESS_MAIN(TestDamagedVolumes)
#include "tst_damagedvolumes.moc"
