#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <tuple>

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/PartitionTable.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"

#include "common/DiskImageKit.h"
#include "common/MachineTree.h"

namespace {

using Entry = std::tuple<uint8_t, uint32_t, uint32_t>; // type, start, count

// A volume boot sector with the given OEM name and a few fields set.
QByteArray Boot(const QByteArray &oem, QList<std::tuple<int, uint64_t, int>> fields = {})
{
    QByteArray b(512, 0);
    b[0] = char(0xEB);
    b.replace(3, oem.size(), oem);
    for (const auto &[at, value, width] : fields)
        PutLe(b, at, value, width);
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

struct Found
{
    QString name, fs, typeText;
    uint64_t start, total, end;
    int partitionType, family;
};

QList<Found> ImageVolumes()
{
    QList<Found> out;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        const VolumeDetail *v = VolumeDetailOf(e);
        if (e->Kind != ImageVolume || !v)
            continue;
        out << Found{FieldText(v->RootPath), FieldText(v->FileSystemName),
                     FieldText(v->TypeText), v->StartSector,
                     v->TotalSectors,        v->EndSector,
                     v->PartitionType,       v->FsFamily};
    }
    return out;
}

} // namespace

using Sectors = QList<std::pair<uint64_t, QByteArray>>;
Q_DECLARE_METATYPE(QList<Entry>)
Q_DECLARE_METATYPE(Sectors)

class TestPartitionTable : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        FreeDriveLists();
        ResetPartitionWalk();
        g_nNextDriveId = 1;
    }
    void cleanup() { FreeDriveLists(); }

    void tableEntries_data();
    void tableEntries();
    void extendedChains_data();
    void extendedChains();
    void imagesWithoutTable_data();
    void imagesWithoutTable();
    void ownSectorSizesWithoutTable_data();
    void ownSectorSizesWithoutTable();
    void tablesOfLargeSectorDisks_data();
    void tablesOfLargeSectorDisks();
    void unitTiesToldByWhatElse_data();
    void unitTiesToldByWhatElse();
    void unitTiesWithFormattedVolumes_data();
    void unitTiesWithFormattedVolumes();
    void unformattedCardOfLargeSectors();
    void entryFieldsAndNumbering();
    void madeWithSfdiskAndMkfs();
    void volumesPastTheImageEnd_data();
    void volumesPastTheImageEnd();
    void missingImageAddsNothing();
    void shortSectorIsRefused();

private:
    // Writes the sectors into a new file of `size` sectors, or over an existing file's (`anew` false).
    QString write(const QString &name, const QList<std::pair<uint64_t, QByteArray>> &sectors,
                  uint64_t size = 0, bool anew = true)
    {
        const QString path = m_dir.path() + "/" + name;
        QFile f(path);
        if (!f.open(anew ? QIODevice::ReadWrite | QIODevice::Truncate : QIODevice::ReadWrite))
            return {};
        if (size)
            f.resize(qint64(size * 512));
        for (const auto &[sector, bytes] : sectors) {
            f.seek(qint64(sector * 512));
            f.write(bytes);
        }
        return path;
    }

    QTemporaryDir m_dir;
};

void TestPartitionTable::tableEntries_data()
{
    QTest::addColumn<QList<Entry>>("table");
    QTest::addColumn<QByteArray>("boot"); // the first volume's boot sector
    QTest::addColumn<QString>("fs");
    QTest::addColumn<int>("partitionType");
    QTest::addColumn<int>("family");
    QTest::addColumn<qulonglong>("end");

    const qulonglong s = 2048, n = 30000000;
    QTest::newRow("FAT32 LBA entry") << QList<Entry>{{0x0C, s, n}} << QByteArray() << "FAT32" << 2 << 2
                                     << s + n;
    QTest::newRow("FAT32 CHS entry") << QList<Entry>{{0x0B, s, n}} << QByteArray() << "FAT32" << 2 << 2
                                     << s + n;
    QTest::newRow("FAT12 entry") << QList<Entry>{{0x01, s, n}} << QByteArray() << "FAT" << 0 << 2 << s + n;
    QTest::newRow("FAT16 entry") << QList<Entry>{{0x06, s, n}} << QByteArray() << "FAT" << 1 << 2 << s + n;
    QTest::newRow("FAT16 LBA entry") << QList<Entry>{{0x0E, s, n}} << QByteArray() << "FAT" << 1 << 2
                                     << s + n;
    QTest::newRow("type 7 holding exFAT")
        << QList<Entry>{{0x07, s, n}} << Boot("EXFAT   ") << "exFAT" << 3 << 3 << s + n;
    QTest::newRow("type 7 holding FAT32")
        << QList<Entry>{{0x07, s, n}} << Boot("MSWIN4.1", {{14, 32, 2}}) << "FAT32" << 2 << 2 << s + n;
    QTest::newRow("type 7 holding FAT16")
        << QList<Entry>{{0x07, s, n}} << Boot("MSDOS5.0", {{14, 1, 2}}) << "FAT" << 1 << 2 << s + n;
    // The NTFS count leaves out the backup boot sector; the end follows the boot sector's count,
    // all 64 bits of it.
    QTest::newRow("type 7 holding NTFS")
        << QList<Entry>{{0x07, s, n}} << Boot("NTFS    ", {{11, 512, 2}, {40, 0x100000000ULL + 5, 8}})
        << "NTFS" << 7 << 4 << s + 0x100000000ULL + 5ULL;
    // The count is of the volume's own sectors (bytes per sector at 11); a size no volume has
    // leaves the partition's end.
    QTest::newRow("type 7 holding NTFS of 4096-byte sectors")
        << QList<Entry>{{0x07, s, n}} << Boot("NTFS    ", {{11, 4096, 2}, {40, 65279, 8}}) << "NTFS" << 7 << 4
        << s + 65279 * 8;
    QTest::newRow("type 7 holding NTFS of 1024-byte sectors")
        << QList<Entry>{{0x07, s, n}} << Boot("NTFS    ", {{11, 1024, 2}, {40, 0x100000000ULL, 8}}) << "NTFS"
        << 7 << 4 << s + 0x200000000ULL;
    QTest::newRow("type 7 holding NTFS of 0-byte sectors")
        << QList<Entry>{{0x07, s, n}} << Boot("NTFS    ", {{40, 1000, 8}}) << "NTFS" << 7 << 4 << s + n;
    QTest::newRow("type 7 holding NTFS of 3072-byte sectors")
        << QList<Entry>{{0x07, s, n}} << Boot("NTFS    ", {{11, 3072, 2}, {40, 1000, 8}}) << "NTFS" << 7 << 4
        << s + n;
    // The type byte alone does not tell NTFS from exFAT: such a volume is listed as one of unknown
    // file system and gets the sector scan (of the exFAT scanner, as a "RAW" volume of the list).
    QTest::newRow("type 7 unreadable boot sector")
        << QList<Entry>{{0x07, s, n}} << QByteArray() << "RAW" << 7 << 3 << s + n;
    QTest::newRow("type 0x86 unknown OEM")
        << QList<Entry>{{0x86, s, n}} << Boot("XYZ") << "RAW" << 0x86 << 3 << s + n;
    // A boot sector that says what it is holds over the type byte, also one of another formatter
    // than Microsoft's.
    QTest::newRow("type 7 holding FAT16 of mkfs.fat")
        << QList<Entry>{{0x07, s, n}}
        << Boot("mkfs.fat", {{11, 512, 2}, {13, 4, 1}, {14, 4, 2}, {16, 2, 1}, {21, 0xF8, 1}, {22, 20, 2}})
        << "FAT" << 1 << 2 << s + n;
    QTest::newRow("type 0x0C holding exFAT")
        << QList<Entry>{{0x0C, s, n}} << Boot("EXFAT   ") << "exFAT" << 3 << 3 << s + n;
    QTest::newRow("type 0x42 holding exFAT")
        << QList<Entry>{{0x42, s, n}} << Boot("EXFAT   ") << "exFAT" << 3 << 3 << s + n;
    // Linux's type, fdisk's default, and Windows' recovery type are listed by their boot sectors.
    QTest::newRow("type 0x83 holding exFAT")
        << QList<Entry>{{0x83, s, n}} << Boot("EXFAT   ", {{108, 9, 1}}) << "exFAT" << 3 << 3 << s + n;
    QTest::newRow("type 0x83 holding FAT16 of mkfs.fat")
        << QList<Entry>{{0x83, s, n}}
        << Boot("mkfs.fat", {{11, 512, 2}, {13, 4, 1}, {14, 4, 2}, {16, 2, 1}, {21, 0xF8, 1}, {22, 20, 2}})
        << "FAT" << 1 << 2 << s + n;
    QTest::newRow("type 0x27 holding NTFS")
        << QList<Entry>{{0x27, s, n}} << Boot("NTFS    ", {{11, 512, 2}, {40, n - 1, 8}}) << "NTFS" << 7 << 4
        << s + n - 1;
}

void TestPartitionTable::tableEntries()
{
    QFETCH(QList<Entry>, table);
    QFETCH(QByteArray, boot);
    QFETCH(QString, fs);
    QFETCH(int, partitionType);
    QFETCH(int, family);
    QFETCH(qulonglong, end);

    QList<std::pair<uint64_t, QByteArray>> sectors{{0, Mbr(table)}};
    if (!boot.isEmpty())
        sectors.append({std::get<1>(table.first()), boot});
    // The image holds the whole volume (a sparse file).
    const uint64_t volumeEnd =
        std::max<uint64_t>(end, std::get<1>(table.first()) + std::get<2>(table.first()));
    AddImageVolume(write("entries.img", sectors, volumeEnd), 0);

    const QList<Found> volumes = ImageVolumes();
    QCOMPARE(volumes.size(), 1);
    const Found &v = volumes.first();
    QCOMPARE(v.name, QString("IMG_Volume 1"));
    QCOMPARE(v.fs, fs);
    QCOMPARE(v.partitionType, partitionType);
    QCOMPARE(v.family, family);
    QCOMPARE(v.start, uint64_t(2048));
    QCOMPARE(v.total, uint64_t(30000000));
    QCOMPARE(v.end, uint64_t(end));
    QCOMPARE(v.typeText, QString("FIXED_IMG"));
}

void TestPartitionTable::extendedChains_data()
{
    QTest::addColumn<Sectors>("sectors");
    QTest::addColumn<QStringList>("expected"); // "name fs start end"

    // Two primary FAT volumes and an extended partition at 10000 holding one logical volume of type 07
    // (unformatted): the logical start is its boot record's sector plus its entry start.
    QTest::newRow("one logical volume")
        << Sectors{
               {0, Mbr({{0x0C, 2048, 4000}, {0x06, 6048, 3000}, {0x05, 10000, 9000}})},
               {10000, Mbr({{0x07, 63, 5000}})},
           }
        << QStringList{"IMG_Volume 1 FAT32 2048 6048", "IMG_Volume 2 FAT 6048 9048",
                       "IMG_Volume 3 RAW 10063 15063"};
    // Links to further records are relative to the first extended partition.
    QTest::newRow("chain of three records")
        << Sectors{
               {0, Mbr({{0x0F, 1000, 9000}})},
               {1000, Mbr({{0x0B, 10, 100}, {0x05, 200, 300}})},
               {1200, Mbr({{0x0B, 10, 100}, {0x05, 400, 300}})},
               {1400, Mbr({{0x0B, 10, 100}})},
           }
        << QStringList{"IMG_Volume 1 FAT32 1010 1110", "IMG_Volume 2 FAT32 1210 1310",
                       "IMG_Volume 3 FAT32 1410 1510"};
    // A record whose link names itself, and one that leads back to the first record: both end.
    QTest::newRow("record linking to itself")
        << Sectors{
               {0, Mbr({{0x05, 1000, 9000}})},
               {1000, Mbr({{0x0B, 10, 100}, {0x05, 0, 300}})},
           }
        << QStringList{"IMG_Volume 1 FAT32 1010 1110"};
    QTest::newRow("chain looping back")
        << Sectors{
               {0, Mbr({{0x05, 1000, 9000}})},
               {1000, Mbr({{0x0B, 10, 100}, {0x05, 500, 300}})},
               {1500, Mbr({{0x0B, 10, 100}, {0x05, 0, 300}})},
           }
        << QStringList{"IMG_Volume 1 FAT32 1010 1110", "IMG_Volume 2 FAT32 1510 1610"};
    QTest::newRow("extended entry at sector 0") << Sectors{{0, Mbr({{0x0C, 2048, 100}, {0x05, 0, 0}})}}
                                                << QStringList{"IMG_Volume 1 FAT32 2048 2148"};
    // A record with no volume is not taken for a boot sector at the image's start.
    QTest::newRow("empty logical record")
        << Sectors{{0, Mbr({{0x05, 1000, 9000}})}, {1000, QByteArray(512, 0)}} << QStringList{};
}

void TestPartitionTable::extendedChains()
{
    QFETCH(Sectors, sectors);
    QFETCH(QStringList, expected);
    AddImageVolume(write("chain.img", sectors, 20000), 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4").arg(v.name, v.fs).arg(v.start).arg(v.end);
    QCOMPARE(got, expected);
}

void TestPartitionTable::imagesWithoutTable_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args"); // %1 = the image path
    QTest::addColumn<qulonglong>("sectors");
    QTest::addColumn<QString>("expected"); // "name fs start end type family typeText" or empty
    QTest::addColumn<int>("lost");         // sectors zeroed from the start after formatting

    QTest::newRow("FAT32 card, 32 sectors per cluster")
        << "mkfs.fat" << QStringList{"-F", "32", "-s", "32", "%1"} << 600012ULL
        << "IMG_Volume 1 FAT32 0 600012 2 2 " << 0;
    QTest::newRow("small FAT16 keeps its count in 16 bits")
        << "mkfs.fat" << QStringList{"-F", "16", "-s", "4", "%1"} << 20000ULL
        << "IMG_Volume 1 FAT16 0 20000 1 2 " << 0;
    QTest::newRow("FAT12") << "mkfs.fat" << QStringList{"-F", "12", "-s", "4", "%1"} << 8000ULL
                           << "IMG_Volume 1 FAT12 0 8000 0 2 " << 0;
    // Every valid media byte is a FAT volume's, not only F8 and F0.
    QTest::newRow("FAT16, media byte F9")
        << "mkfs.fat" << QStringList{"-F", "16", "-s", "4", "-M", "0xF9", "%1"} << 20000ULL
        << "IMG_Volume 1 FAT16 0 20000 1 2 " << 0;
    QTest::newRow("FAT32, media byte FF")
        << "mkfs.fat" << QStringList{"-F", "32", "-s", "32", "-M", "0xFF", "%1"} << 600012ULL
        << "IMG_Volume 1 FAT32 0 600012 2 2 " << 0;
    QTest::newRow("2 sectors per cluster add nothing")
        << "mkfs.fat" << QStringList{"-F", "16", "-s", "2", "%1"} << 20000ULL << "" << 0;
    QTest::newRow("NTFS") << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1"} << 40000ULL
                          << "IMG_Volume 1 NTFS 0 40000 7 4 FIXED_IMG" << 0;
    QTest::newRow("exFAT") << "mkfs.exfat" << QStringList{"%1"} << 40000ULL
                           << "IMG_Volume 1 exFAT 0 40000 0 3 " << 0;
    // A volume that lost its first sectors is found by the copy its file system keeps, with what
    // the intact volume gives; one without a copy, or whose copy repeats a refused cluster size,
    // adds nothing.
    QTest::newRow("FAT32 card without its boot sector")
        << "mkfs.fat" << QStringList{"-F", "32", "-s", "8", "%1"} << 600012ULL
        << "IMG_Volume 1 FAT32 0 600012 2 2 " << 1;
    QTest::newRow("NTFS without its boot sector")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1"} << 40000ULL
        << "IMG_Volume 1 NTFS 0 40000 7 4 FIXED_IMG" << 1;
    QTest::newRow("exFAT without its boot region")
        << "mkfs.exfat" << QStringList{"%1"} << 40000ULL << "IMG_Volume 1 exFAT 0 40000 0 3 " << 12;
    // NTFS keeps its copy in its own last sector: one formatted shorter than the image is found by
    // it up to a sixteenth of the image before the end.
    QTest::newRow("NTFS formatted shorter, without its boot sector")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1", "38000"} << 40000ULL
        << "IMG_Volume 1 NTFS 0 38000 7 4 FIXED_IMG" << 1;
    QTest::newRow("NTFS formatted a sixteenth shorter, without its boot sector")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1", "37500"} << 40000ULL
        << "IMG_Volume 1 NTFS 0 37500 7 4 FIXED_IMG" << 1;
    QTest::newRow("NTFS formatted a sector more than a sixteenth shorter, without its boot sector")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1", "37499"} << 40000ULL << "" << 1;
    QTest::newRow("NTFS formatted an eighth shorter, without its boot sector")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-c", "4096", "%1", "35000"} << 40000ULL << "" << 1;
    QTest::newRow("FAT16 without its boot sector has no copy")
        << "mkfs.fat" << QStringList{"-F", "16", "-s", "4", "%1"} << 20000ULL << "" << 1;
    QTest::newRow("FAT32 of 2 sectors per cluster with its copy")
        << "mkfs.fat" << QStringList{"-F", "32", "-s", "2", "%1"} << 140000ULL << "" << 0;
    QTest::newRow("FAT32 of 2 sectors per cluster without its boot sector")
        << "mkfs.fat" << QStringList{"-F", "32", "-s", "2", "%1"} << 140000ULL << "" << 1;
    // Volumes of other sectors than 512 bytes are as long as their own sectors make them (mkfs.fat
    // leaves out the sectors past its last whole track).
    QTest::newRow("NTFS of 1024-byte sectors")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-s", "1024", "-c", "4096", "%1"} << 40000ULL
        << "IMG_Volume 1 NTFS 0 40000 7 4 FIXED_IMG" << 0;
    QTest::newRow("NTFS of 4096-byte sectors, 16 sectors a cluster")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-s", "4096", "-c", "65536", "%1"} << 40000ULL
        << "IMG_Volume 1 NTFS 0 40000 7 4 FIXED_IMG" << 0;
    QTest::newRow("NTFS of 4096-byte sectors, 1 sector a cluster adds nothing")
        << "mkntfs" << QStringList{"-F", "-Q", "-q", "-s", "4096", "%1"} << 40000ULL << "" << 0;
    QTest::newRow("FAT16 of 2048-byte sectors")
        << "mkfs.fat" << QStringList{"-F", "16", "-S", "2048", "-s", "4", "%1"} << 200000ULL
        << "IMG_Volume 1 FAT16 0 199936 1 2 " << 0;
    QTest::newRow("FAT32 of 4096-byte sectors")
        << "mkfs.fat" << QStringList{"-F", "32", "-S", "4096", "-s", "4", "%1"} << 2200000ULL
        << "IMG_Volume 1 FAT32 0 2199808 2 2 " << 0;
    // FAT32 keeps a count that fits 16 bits there too.
    QTest::newRow("FAT32 of 4096-byte sectors, count in 16 bits")
        << "mkfs.fat" << QStringList{"-F", "32", "-S", "4096", "-s", "4", "%1"} << 400000ULL
        << "IMG_Volume 1 FAT32 0 399872 2 2 " << 0;
}

void TestPartitionTable::imagesWithoutTable()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(qulonglong, sectors);
    QFETCH(QString, expected);
    QFETCH(int, lost);
    if (Tool(tool).isEmpty())
        QSKIP("tool not installed");
    const QString path = write("notable.img", {}, sectors);
    args.replaceInStrings("%1", path);
    QVERIFY(Run(tool, args));
    if (lost > 0)
        write("notable.img", {{0, QByteArray(lost * 512, '\0')}}, 0, false);
    AddImageVolume(path, 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                   .arg(v.name, v.fs)
                   .arg(v.start)
                   .arg(v.end)
                   .arg(v.partitionType)
                   .arg(v.family)
                   .arg(v.typeText);
    QCOMPARE(got, expected.isEmpty() ? QStringList{} : QStringList{expected});
    if (tool == "mkntfs" && !expected.isEmpty()) {
        const VolumeDetail *v = VolumeDetailOf(g_pDriveList);
        if (args.contains("-s")) {
            // The scanner reads a volume of larger sectors itself, and gives it the sector scan.
            QCOMPARE(v->SectorsPerCluster, uint16_t(0));
            QCOMPARE(v->MftStartSector, 0u);
        } else {
            QCOMPARE(v->SectorsPerCluster, uint16_t(8));
            QVERIFY(v->MftStartSector > 0 && v->MftStartSector < sectors);
            QCOMPARE(v->MftStartSector % 8, 0u);
        }
    }
}

// Boot sectors of other sizes than 512 bytes at an image's start: the volume is as long as its
// own sectors make it, and one whose size is none a volume has runs to the image's end.
void TestPartitionTable::ownSectorSizesWithoutTable_data()
{
    QTest::addColumn<QByteArray>("boot");
    QTest::addColumn<qulonglong>("end");
    const qulonglong image = 100000;
    // exFAT: 72 u64 VolumeLength, 108 u8 BytesPerSectorShift.
    QTest::newRow("exFAT of 512-byte sectors") << Boot("EXFAT   ", {{72, 40000, 8}, {108, 9, 1}}) << 40000ULL;
    QTest::newRow("exFAT of 4096-byte sectors")
        << Boot("EXFAT   ", {{72, 5000, 8}, {108, 12, 1}}) << 40000ULL;
    QTest::newRow("exFAT of 2048-byte sectors past the image")
        << Boot("EXFAT   ", {{72, 40000, 8}, {108, 11, 1}}) << image;
    QTest::newRow("exFAT of 8192-byte sectors") << Boot("EXFAT   ", {{72, 5000, 8}, {108, 13, 1}}) << image;
    QTest::newRow("exFAT of no sector size") << Boot("EXFAT   ", {{72, 5000, 8}}) << image;
    // NTFS and FAT: 11 u16 bytes per sector, 13 u8 sectors per cluster, 21 u8 media byte; NTFS 40 u64
    // sectors without the backup boot sector, FAT 19 u16 / 32 u32 sectors.
    QTest::newRow("NTFS of 2048-byte sectors")
        << Boot("NTFS    ", {{11, 2048, 2}, {13, 8, 1}, {21, 0xF8, 1}, {40, 9999, 8}}) << 40000ULL;
    QTest::newRow("NTFS of 0-byte sectors")
        << Boot("NTFS    ", {{13, 8, 1}, {21, 0xF8, 1}, {40, 4999, 8}}) << image;
    QTest::newRow("FAT16 of 1024-byte sectors")
        << Boot("MSDOS5.0", {{11, 1024, 2}, {13, 4, 1}, {19, 20000, 2}, {21, 0xF8, 1}, {22, 20, 2}})
        << 40000ULL;
    QTest::newRow("FAT16 of 1000-byte sectors")
        << Boot("MSDOS5.0", {{11, 1000, 2}, {13, 4, 1}, {19, 20000, 2}, {21, 0xF8, 1}, {22, 20, 2}}) << image;
}

void TestPartitionTable::ownSectorSizesWithoutTable()
{
    QFETCH(QByteArray, boot);
    QFETCH(qulonglong, end);
    AddImageVolume(write("own.img", {{0, boot}}, 100000), 0);
    const QList<Found> volumes = ImageVolumes();
    QCOMPARE(volumes.size(), 1);
    QCOMPARE(volumes.first().start, uint64_t(0));
    QCOMPARE(volumes.first().total, uint64_t(end));
    QCOMPARE(volumes.first().end, uint64_t(end));
}

// A disk of 4096-byte sectors counts its table's entries in those, and its volumes, formatted on
// it, have sectors of 4096 bytes and fill their partitions. Positions are listed in 512-byte
// sectors of the image.
void TestPartitionTable::tablesOfLargeSectorDisks_data()
{
    QTest::addColumn<Sectors>("sectors");
    QTest::addColumn<QStringList>("expected"); // "fs start total end"

    // Boot sectors of volumes of `n` of their own sectors (NTFS: its count leaves out the last).
    const auto exfat = [](uint64_t n, int shift = 12) {
        return Boot("EXFAT   ", {{72, n, 8}, {108, shift, 1}});
    };
    const auto fat32 = [](uint64_t n) {
        return Boot(
            "mkfs.fat",
            {{11, 4096, 2}, {13, 1, 1}, {14, 32, 2}, {16, 2, 1}, {21, 0xF8, 1}, {32, n, 4}, {36, 4, 4}});
    };
    const auto ntfs = [](uint64_t n, int size = 4096) {
        return Boot("NTFS    ", {{11, size, 2}, {13, 1, 1}, {40, n - 1, 8}});
    };
    const auto fat16 = [](uint64_t n) {
        return Boot(
            "mkfs.fat",
            {{11, 4096, 2}, {13, 1, 1}, {14, 1, 2}, {16, 2, 1}, {19, n, 2}, {21, 0xF8, 1}, {22, 2, 2}});
    };
    const QByteArray exfat4k = exfat(4096), exfat512 = exfat(4096, 9), fat32of4k = fat32(4096),
                     ntfs4k = ntfs(4096);
    const QByteArray fat512 =
        Boot("MSDOS5.0",
             {{11, 512, 2}, {13, 4, 1}, {14, 1, 2}, {16, 2, 1}, {19, 100, 2}, {21, 0xF8, 1}, {22, 1, 2}});

    QTest::newRow("exFAT at 1 MiB") << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {2048, exfat4k}}
                                    << QStringList{"exFAT 2048 32768 34816"};
    QTest::newRow("FAT32 entry") << Sectors{{0, Mbr({{0x0C, 256, 4096}})}, {2048, fat32of4k}}
                                 << QStringList{"FAT32 2048 32768 34816"};
    // The NTFS count, of the volume's own sectors, leaves out its last one.
    QTest::newRow("NTFS") << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {2048, ntfs4k}}
                          << QStringList{"NTFS 2048 32768 34808"};
    // Extended boot records lie at 4096-byte sectors too, and so do the links between them.
    QTest::newRow("logical volumes") << Sectors{{0, Mbr({{0x05, 256, 8192}})},
                                                {2048, Mbr({{0x0C, 1, 2048}, {0x05, 2049, 2049}})},
                                                {2056, fat32(2048)},
                                                {(256 + 2049) * 8, Mbr({{0x07, 1, 2048}})},
                                                {(256 + 2049 + 1) * 8, exfat(2048)}}
                                     << QStringList{"FAT32 2056 16384 18440", "exFAT 18448 16384 34832"};
    // The third entry, counted in 512-byte sectors, lands on the second's boot sector: a volume of
    // other sectors than it describes. The second, read in 4096-byte sectors, starts where the third
    // does in 512: the other two tell.
    QTest::newRow("an entry on another volume's boot sector")
        << Sectors{{0, Mbr({{0x07, 256, 1024}, {0x07, 1280, 8960}, {0x07, 10240, 1024}})},
                   {2048, exfat(1024)},
                   {10240, ntfs(8960)},
                   {81920, exfat(1024)}}
        << QStringList{"exFAT 2048 8192 10240", "NTFS 10240 71680 81912", "exFAT 81920 8192 90112"};
    // Every entry of the chain is weighed: the first primary and the first logical volume lost
    // their boot sectors, a later logical one tells.
    QTest::newRow("only a later logical volume tells")
        << Sectors{{0, Mbr({{0x07, 256, 1024}, {0x05, 1280, 5632}})},
                   {1280 * 8, Mbr({{0x07, 256, 4096}, {0x05, 4352, 1280}})},
                   {5632 * 8, Mbr({{0x07, 256, 1024}})},
                   {5888 * 8, exfat(1024)}}
        << QStringList{"RAW 2048 8192 10240", "RAW 12288 32768 45056", "exFAT 47104 8192 55296"};
    // More entries find theirs in 4096-byte sectors than the one that finds a boot sector of its
    // length in 512-byte sectors (a volume of 512-byte sectors put on the disk as it was).
    QTest::newRow("more entries tell 4096 than 512")
        << Sectors{{0, Mbr({{0x06, 63, 100}, {0x07, 256, 4096}, {0x0C, 4352, 4096}})},
                   {63, fat512},
                   {2048, exfat4k},
                   {4352 * 8, fat32of4k}}
        << QStringList{"FAT 504 800 1304", "exFAT 2048 32768 34816", "FAT32 34816 32768 67584"};
    // A volume's length tells nothing of the unit: formatters leave a little of the partition out,
    // a partition grown after its volume was formatted leaves more, and a damaged entry any amount.
    QTest::newRow("a volume a track short of its entry")
        << Sectors{{0, Mbr({{0x0C, 256, 4096}})}, {2048, fat32(4096 - 32)}}
        << QStringList{"FAT32 2048 32768 34816"};
    QTest::newRow("a volume half its entry") << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {2048, exfat(2048)}}
                                             << QStringList{"exFAT 2048 32768 34816"};
    QTest::newRow("a volume longer than its entry")
        << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {2048, ntfs(4097)}} << QStringList{"NTFS 2048 32768 34816"};
    // Volumes of 4096-byte sectors on a disk of 512-byte ones (mkntfs -s 4096): the first entry read
    // in 4096-byte sectors lands on the second's boot sector, of the length it would describe. That
    // boot sector may be the second's: it tells nothing.
    QTest::newRow("an entry in 4096-byte sectors on another's start in 512")
        << Sectors{{0, Mbr({{0x07, 2048, 4096}, {0x07, 16384, 32768}})},
                   {2048, ntfs(512)},
                   {16384, ntfs(4096)}}
        << QStringList{"NTFS 2048 4096 6136", "NTFS 16384 32768 49144"};
    // Where an entry read in 4096-byte sectors starts where another does in 512-byte ones, the boot
    // sector there is the volume of the entry it fits: here the first's, too long for the Linux
    // entry (whose volume names nothing the walk reads).
    QTest::newRow("a volume on a Linux entry's start in 512, too long for it")
        << Sectors{{0, Mbr({{0x0E, 256, 1792}, {0x83, 2048, 1280}})}, {2048, fat16(1792)}}
        << QStringList{"FAT 2048 14336 16384"};
    // Here the second's, a volume of 4096-byte sectors on a disk of 512-byte ones, too long for the
    // first entry read in 4096-byte sectors.
    QTest::newRow("a volume of 4096-byte sectors too long for the entry that lands on it")
        << Sectors{{0, Mbr({{0x07, 2048, 2048}, {0x07, 16384, 32768}})}, {16384, ntfs(4096)}}
        << QStringList{"RAW 2048 2048 4096", "NTFS 16384 32768 49144"};
    // Volumes of 512-byte sectors are none of a disk of 4096-byte ones, wherever entries start.
    QTest::newRow("volumes of 512-byte sectors at eight times each other's starts")
        << Sectors{{0, Mbr({{0x06, 2048, 14336}, {0x06, 16384, 16384}})}, {2048, fat512}, {16384, fat512}}
        << QStringList{"FAT 2048 14336 16384", "FAT 16384 16384 32768"};
    // Volumes at eight times each other's starts, each as long as its partition, fit either reading;
    // the last lost its boot sector and keeps no copy, and either reading leaves one entry of an
    // NTFS type without a volume. Nothing else tells: they are taken for volumes of a disk of their
    // sectors.
    QTest::newRow("volumes at eight times each other's starts, the last lost")
        << Sectors{{0, Mbr({{0x07, 32, 224}, {0x0C, 256, 1792}, {0x07, 2048, 14336}})},
                   {256, exfat(224)},
                   {2048, fat32(1792)}}
        << QStringList{"exFAT 256 1792 2048", "FAT32 2048 14336 16384", "RAW 16384 114688 131072"};
    // Linux's type, and Windows' recovery one, hold a volume the walk reads only where its boot
    // sector names one; they tell the unit as any other.
    QTest::newRow("types 83 and 27 holding volumes")
        << Sectors{{0, Mbr({{0x83, 256, 4096}, {0x27, 4352, 4096}})}, {2048, exfat4k}, {4352 * 8, ntfs4k}}
        << QStringList{"exFAT 2048 32768 34816", "NTFS 34816 32768 67576"};
    QTest::newRow("type 83 naming nothing")
        << Sectors{{0, Mbr({{0x83, 256, 4096}, {0x07, 4352, 4096}})}, {4352 * 8, exfat4k}}
        << QStringList{"exFAT 34816 32768 67584"};
    // 512-byte sectors hold wherever an entry finds its boot sector so, as before.
    QTest::newRow("boot sectors at both places")
        << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {256, exfat512}, {2048, exfat4k}}
        << QStringList{"exFAT 256 4096 4352"};
    QTest::newRow("one entry found in 512-byte sectors")
        << Sectors{{0, Mbr({{0x06, 63, 100}, {0x07, 256, 4096}})}, {63, fat512}, {2048, exfat4k}}
        << QStringList{"FAT 63 100 163", "RAW 256 4096 4352"};
    // Nothing is guessed: where no boot sector agrees, or only one of 512-byte sectors lies where
    // 4096-byte sectors would put it (a volume further on), the entries count 512-byte sectors.
    QTest::newRow("no boot sector anywhere")
        << Sectors{{0, Mbr({{0x07, 256, 4096}})}} << QStringList{"RAW 256 4096 4352"};
    QTest::newRow("a volume of 512-byte sectors further on")
        << Sectors{{0, Mbr({{0x07, 256, 4096}})}, {2048, exfat512}} << QStringList{"RAW 256 4096 4352"};
}

void TestPartitionTable::tablesOfLargeSectorDisks()
{
    QFETCH(Sectors, sectors);
    QFETCH(QStringList, expected);
    // As long as the largest disk of 4,096-byte sectors the rows describe: an image holds its disk.
    AddImageVolume(write("large.img", sectors, 131072), 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4").arg(v.fs).arg(v.start).arg(v.total).arg(v.end);
    QCOMPARE(got, expected);
}

// Where as many entries find their boot sectors read in either unit, what else the image shows
// tells: here disks of 512-byte sectors holding an NTFS of 4096-byte sectors (mkntfs -s 4096) at
// eight times the start of the entry before it, which read in 4096-byte sectors lands on that
// volume's boot sector, of a length that fits both entries.
void TestPartitionTable::unitTiesToldByWhatElse_data()
{
    QTest::addColumn<Sectors>("sectors");
    QTest::addColumn<qulonglong>("imageSectors");
    QTest::addColumn<QStringList>("expected"); // "fs start total end"

    const auto ntfs4k = [](uint64_t n) { return Boot("NTFS    ", {{11, 4096, 2}, {13, 1, 1}, {40, n - 1, 8}}); };
    const auto fat4k = [](uint64_t n) {
        return Boot(
            "mkfs.fat",
            {{11, 4096, 2}, {13, 1, 1}, {14, 1, 2}, {16, 2, 1}, {19, n, 2}, {21, 0xF8, 1}, {22, 2, 2}});
    };
    const Sectors fatLost{{0, Mbr({{0x06, 2048, 14336}, {0x07, 16384, 32768}})}, {16384, ntfs4k(4096)}};
    const QStringList fatLostRead{"FAT 2048 14336 16384", "NTFS 16384 32768 49144"};
    const Sectors besideLinux{{0, Mbr({{0x83, 2048, 14336}, {0x07, 16384, 98304}})}, {16384, ntfs4k(12288)}};
    const QStringList besideLinuxRead{"NTFS 16384 98304 114680"};

    // Read in 4096-byte sectors the NTFS entry lies past the end of a disk no longer than its
    // partitions; in 512-byte sectors every entry lies on it.
    QTest::newRow("a FAT16 that lost its boot sector, the disk's end tells")
        << fatLost << 51200ULL << fatLostRead;
    QTest::newRow("a Linux volume, the disk's end tells") << besideLinux << 614400ULL << besideLinuxRead;
    // On a disk long enough for both readings: read in 4096-byte sectors the NTFS entry finds no
    // volume, and the Linux one, read in 512-byte sectors, may hold anything.
    QTest::newRow("a Linux volume on a longer disk") << besideLinux << 1000000ULL << besideLinuxRead;
    // Each reading leaves one entry of a FAT or NTFS type without a volume: the NTFS is as long as
    // its own entry and an eighth of the other's.
    QTest::newRow("a FAT16 that lost its boot sector on a longer disk")
        << fatLost << 400000ULL << fatLostRead;
    // A FAT of 4096-byte sectors that lost its boot sector, beside an NTFS of such sectors at eight
    // times its start: FAT12 keeps no copy, but its FAT (F8 FF FF) follows its reserved sector.
    QByteArray fatStart(512, '\0');
    fatStart.replace(0, 3, "\xF8\xFF\xFF");
    QTest::newRow("a FAT of 4096-byte sectors that lost its boot sector, its FAT left")
        << Sectors{{0, Mbr({{0x06, 2048, 4096}, {0x07, 16384, 32768}})}, {2048 + 8, fatStart}, {16384, ntfs4k(4096)}}
        << 400000ULL << QStringList{"FAT 2048 4096 6144", "NTFS 16384 32768 49144"};
    // The same shapes on a disk of 4096-byte sectors: each reading leaves an entry of a FAT or NTFS
    // type without a volume, and the FAT16 fills the entry it has read in 4096-byte sectors while
    // the other, read in 512-byte ones, is longer.
    QTest::newRow("a disk of 4096-byte sectors, its FAT16 filling its entry")
        << Sectors{{0, Mbr({{0x06, 256, 1792}, {0x07, 2048, 20000}})}, {2048, fat4k(1792)}} << 176384ULL
        << QStringList{"FAT 2048 14336 16384", "RAW 16384 160000 176384"};
}

void TestPartitionTable::unitTiesToldByWhatElse()
{
    QFETCH(Sectors, sectors);
    QFETCH(qulonglong, imageSectors);
    QFETCH(QStringList, expected);
    AddImageVolume(write("tie.img", sectors, imageSectors), 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4").arg(v.fs).arg(v.start).arg(v.total).arg(v.end);
    QCOMPARE(got, expected);
}

namespace {

// A volume formatted apart by `tool` (its file given as "%1") and put into a disk image at `at`,
// `sectors` long (both in 512-byte sectors); `lost` zeroes its first sector.
struct MadeVolume
{
    QString tool;
    QStringList args;
    uint64_t at = 0;
    uint64_t sectors = 0;
    bool lost = false;
};

} // namespace

Q_DECLARE_METATYPE(QList<MadeVolume>)

// The same ties with volumes as their formatters make them, whose copies a lost boot sector
// leaves: the copy lies where the disk's own unit places the entry.
void TestPartitionTable::unitTiesWithFormattedVolumes_data()
{
    QTest::addColumn<QList<Entry>>("table");
    QTest::addColumn<QList<MadeVolume>>("volumes");
    QTest::addColumn<qulonglong>("imageSectors");
    QTest::addColumn<QStringList>("expected"); // "fs start total end"

    const QStringList exfat{"%1"};
    const QStringList ntfs4k{"-F", "-Q", "-q", "-s", "4096", "%1"};
    const QStringList fatOf4k{"-S", "4096", "-s", "1", "%1"};

    // A disk of 512-byte sectors: an exFAT that lost its boot sector, its copy 12 sectors on; an
    // NTFS of 4096-byte sectors at eight times its start, as long as the exFAT's entry would be
    // read in 4096-byte sectors.
    const QList<Entry> exfatBesideNtfs{{0x07, 4096, 28672}, {0x07, 32768, 229376}};
    const QList<MadeVolume> exfatLost{{"mkfs.exfat", exfat, 4096, 28672, true},
                                      {"mkntfs", ntfs4k, 32768, 229376, false}};
    const QStringList exfatRead{"exFAT 4096 28672 32768", "NTFS 32768 229376 262136"};
    QTest::newRow("an exFAT that lost its boot sector beside an NTFS of 4096-byte sectors")
        << exfatBesideNtfs << exfatLost << 409600ULL << exfatRead;
    QTest::newRow("the same on a disk long enough for both readings")
        << exfatBesideNtfs << exfatLost << 2100000ULL << exfatRead;

    // Two NTFS of 4096-byte sectors on a disk of 512-byte sectors, the second at eight times the
    // first's start, as long as the first's entry read in 4096-byte sectors; the first lost its boot
    // sector, its copy is in its last sector. It gets the sector scan, as any volume of 4096-byte
    // sectors on such a disk.
    QTest::newRow("an NTFS of 4096-byte sectors that lost its boot sector on a disk of 512-byte ones")
        << QList<Entry>{{0x07, 2048, 4096}, {0x07, 16384, 32768}}
        << QList<MadeVolume>{{"mkntfs", ntfs4k, 2048, 4096, true}, {"mkntfs", ntfs4k, 16384, 32768, false}}
        << 400000ULL << QStringList{"RAW 2048 4096 6144", "NTFS 16384 32768 49144"};
    // A disk of 4096-byte sectors whose volumes start at eight times each other's starts, each as
    // long as the next entry read in 512-byte sectors; the last, an NTFS, lost its boot sector
    // and keeps its copy in its last sector.
    QTest::newRow("a disk of 4096-byte sectors, the last of three volumes lost")
        << QList<Entry>{{0x01, 256, 1792}, {0x0E, 2048, 14336}, {0x07, 16384, 114688}}
        << QList<MadeVolume>{{"mkfs.fat", fatOf4k, 2048, 14336, false},
                             {"mkfs.fat", fatOf4k, 16384, 114688, false},
                             {"mkntfs", ntfs4k, 131072, 917504, true}}
        << 1048576ULL << QStringList{"FAT 2048 14336 16384", "FAT 16384 114688 131072", "NTFS 131072 917504 1048568"};
    // Every volume of a disk of 4096-byte sectors lost its boot sector: their copies tell.
    QTest::newRow("a disk of 4096-byte sectors whose volumes all lost their boot sectors")
        << QList<Entry>{{0x07, 256, 4096}, {0x07, 4352, 4096}}
        << QList<MadeVolume>{{"mkntfs", ntfs4k, 2048, 32768, true}, {"mkntfs", ntfs4k, 34816, 32768, true}}
        << 67584ULL << QStringList{"NTFS 2048 32768 34808", "NTFS 34816 32768 67576"};
}

void TestPartitionTable::unitTiesWithFormattedVolumes()
{
    QFETCH(QList<Entry>, table);
    QFETCH(QList<MadeVolume>, volumes);
    QFETCH(qulonglong, imageSectors);
    QFETCH(QStringList, expected);
    const QString path = write("formatted.img", {{0, Mbr(table)}}, imageSectors);
    for (const MadeVolume &v : volumes) {
        if (Tool(v.tool).isEmpty())
            QSKIP("mkfs.fat, mkfs.exfat and mkntfs are needed");
        const QString part = write("part.img", {}, v.sectors);
        QVERIFY(Run(v.tool, QStringList(v.args).replaceInStrings("%1", part)));
        QFile in(part), out(path);
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadWrite));
        // Only what the formatter wrote: the image stays sparse.
        for (qint64 at = 0; at < in.size(); at += 1 << 20) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.count('\0') != chunk.size()) {
                QVERIFY(out.seek(qint64(v.at) * 512 + at));
                out.write(chunk);
            }
        }
        if (v.lost) {
            QVERIFY(out.seek(qint64(v.at) * 512));
            out.write(QByteArray(512, '\0'));
        }
    }
    AddImageVolume(path, 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4").arg(v.fs).arg(v.start).arg(v.total).arg(v.end);
    QCOMPARE(got, expected);
}

// The drive list of a card of 4096-byte sectors: its table counts those, the system's partition
// starts 512-byte sectors. Each unformatted partition still takes the type of its own entry.
void TestPartitionTable::unformattedCardOfLargeSectors()
{
    MachineTree tree(m_dir.path() + "/machine-4k");
    tree.addDisk("sdb", "8:16", 2048 + 2 * 20480, true);
    WriteText(tree.sys("sdb/queue/logical_block_size"), "4096");
    WriteAt(tree.dev("sdb"), 0, Mbr({{0x0E, 256, 2560}, {0x0C, 2816, 2560}}));
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 20480);
    tree.addPartition("sdb", "sdb2", 2, "8:18", 2048 + 20480, 20480);

    LinuxDrives::SetRoots(tree.roots());
    {
        CCreateDiskDriveList builder;
        builder.BuildDriveList();
    }
    QStringList got;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        if (const VolumeDetail *v = VolumeDetailOf(e); v && e->Kind == Volume)
            got << FieldText(v->RootPath) + " " + FieldText(v->FileSystemName);
    FreeDriveLists();
    DeviceTable::instance().clear();
    LinuxDrives::SetRoots(DriveRoots{});
    LinuxDrives::Install(LinuxMachine{});
    QCOMPARE(got, (QStringList{"C:\\ FAT16", "D:\\ FAT32"}));
}

void TestPartitionTable::entryFieldsAndNumbering()
{
    const QString a = write("a.img", {{0, Mbr({{0x0C, 2048, 30000000}})}}, 30002048);
    const QString b = write("b.img", {{0, Mbr({{0x0C, 63, 100}, {0x0E, 200, 100}})}}, 300);
    // An entry already in the list (an image entry of the drive page) with its own id.
    AppendDriveEntry(FixedDiskImage)->Id = 40;
    AddImageVolume(a, 0);
    ResetPartitionWalk();
    AddImageVolume(b, 0);

    QList<DriveEntry *> list;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        list << e;
    QCOMPARE(list.size(), 4);
    // Ids follow the last entry; a second image numbers its volumes from 1 again.
    QCOMPARE(list[1]->Id, uint8_t(41));
    QCOMPARE(list[2]->Id, uint8_t(42));
    QCOMPARE(list[3]->Id, uint8_t(43));
    QCOMPARE(g_nNextDriveId, uint8_t(44));
    QCOMPARE(FieldText(VolumeDetailOf(list[1])->RootPath), QString("IMG_Volume 1"));
    QCOMPARE(FieldText(VolumeDetailOf(list[2])->RootPath), QString("IMG_Volume 1"));
    QCOMPARE(FieldText(VolumeDetailOf(list[3])->RootPath), QString("IMG_Volume 2"));

    const DriveEntry *e = list[1];
    const VolumeDetail *v = VolumeDetailOf(e);
    QCOMPARE(FieldText(e->Path), a);
    QCOMPARE(e->PathBytes, uint32_t(2 * a.size()));
    QCOMPARE(FieldText(e->SizeText, sizeof e->SizeText), QString("14.31 GB"));
    QCOMPARE(FieldText(v->SizeText), QString("14.31 GB"));
    QCOMPARE(v->Letter, uint8_t(0));
    QCOMPARE(v->IoDrive, uint8_t(0));
    QCOMPARE(FieldText(e->Name), QString());
    QCOMPARE(ChooseScanner(e), ScannerChoice::Fat);
}

void TestPartitionTable::madeWithSfdiskAndMkfs()
{
    if (Tool("sfdisk").isEmpty() || Tool("mkfs.fat").isEmpty())
        QSKIP("sfdisk and mkfs.fat are needed");
    // Two primary FAT volumes and two logical volumes in an extended partition, as sfdisk lays them.
    const QString path = write("sfdisk.img", {}, 200000);
    QVERIFY(Run("sfdisk", {"-q", path},
                "label: dos\n"
                "start=2048, size=40000, type=c\n"
                "start=42048, size=40000, type=6\n"
                "start=82048, size=100000, type=5\n"
                "start=84096, size=40000, type=b\n"
                "start=126144, size=40000, type=7\n"));
    for (const char *offset : {"2048", "42048", "84096"})
        QVERIFY(Run("mkfs.fat", {"--offset", offset, "-s", "4", path, "20000"}));
    // mkntfs writes a whole file, so the logical NTFS volume is made apart and copied in.
    if (!Tool("mkntfs").isEmpty()) {
        const QString ntfs = write("logical-ntfs.img", {}, 40000);
        QVERIFY(Run("mkntfs", {"-F", "-Q", "-q", "-p", "126144", ntfs}));
        QFile in(ntfs), out(path);
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadWrite));
        QVERIFY(out.seek(qint64(126144) * 512));
        out.write(in.readAll());
    }
    AddImageVolume(path, 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4 %5").arg(v.name, v.fs).arg(v.start).arg(v.end).arg(v.family);
    // An NTFS boot sector counts the volume without its backup boot sector; an unformatted entry
    // keeps the table's count.
    const QString ntfsEnd =
        Tool("mkntfs").isEmpty() ? "IMG_Volume 4 RAW 126144 166144 3" : "IMG_Volume 4 NTFS 126144 166143 4";
    QCOMPARE(got, (QStringList{"IMG_Volume 1 FAT32 2048 42048 2", "IMG_Volume 2 FAT 42048 82048 2",
                               "IMG_Volume 3 FAT32 84096 124096 2", ntfsEnd}));
}

// A table read from noise (or a truncated image) places volumes past the image's end: those are
// not listed, and one that runs past the end ends there.
void TestPartitionTable::volumesPastTheImageEnd_data()
{
    QTest::addColumn<QList<Entry>>("table");
    QTest::addColumn<qulonglong>("imageSectors");
    QTest::addColumn<QStringList>("expected"); // "name start total end"

    QTest::newRow("noise places FAT32 far past a 2 GiB image")
        << QList<Entry>{{0x0C, 2085959398u, 1936946035u}} << 4194304ULL << QStringList{};
    QTest::newRow("a volume starting at the last sector's end")
        << QList<Entry>{{0x0C, 1000, 10}} << 1000ULL << QStringList{};
    QTest::newRow("one inside, one past, one across the end")
        << QList<Entry>{{0x0C, 100, 100}, {0x06, 5000, 100}, {0x0E, 900, 500}} << 1000ULL
        << QStringList{"IMG_Volume 1 100 100 200", "IMG_Volume 2 900 100 1000"};
}

void TestPartitionTable::volumesPastTheImageEnd()
{
    QFETCH(QList<Entry>, table);
    QFETCH(qulonglong, imageSectors);
    QFETCH(QStringList, expected);
    AddImageVolume(write("past.img", {{0, Mbr(table)}}, imageSectors), 0);
    QStringList got;
    for (const Found &v : ImageVolumes())
        got << QStringLiteral("%1 %2 %3 %4").arg(v.name).arg(v.start).arg(v.total).arg(v.end);
    QCOMPARE(got, expected);
}

void TestPartitionTable::missingImageAddsNothing()
{
    AddImageVolume(m_dir.path() + "/absent.img", 0);
    QVERIFY(!g_pDriveList);
    // A table sector past the end of the image reads as zeros.
    AddImageVolume(write("tiny.img", {{0, QByteArray(512, 0)}}), 1000000);
    QVERIFY(!g_pDriveList);
}

void TestPartitionTable::shortSectorIsRefused()
{
    const QByteArray table = Mbr({{0x0C, 7, 9}});
    std::array<PartitionTableEntry, 4> entries{};
    QVERIFY(!ParsePartitionTable(reinterpret_cast<const uint8_t *>(table.constData()), 511, entries));
    QVERIFY(ParsePartitionTable(reinterpret_cast<const uint8_t *>(table.constData()), 512, entries));
    QCOMPARE(entries[0].Type, uint8_t(0x0C));
    QCOMPARE(entries[0].StartSector, 7u);
    QCOMPARE(entries[0].SectorCount, 9u);
    QCOMPARE(GetPartitionRelativeSector(reinterpret_cast<const uint8_t *>(table.constData()) + 446), 7u);
}

QTEST_GUILESS_MAIN(TestPartitionTable)
#include "tst_partitiontable.moc"
