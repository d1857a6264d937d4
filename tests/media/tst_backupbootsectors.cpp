// The copies of a lost boot sector: which copies count (one good copy from each fixture volume and
// a table of changes to it), whether a copy describes the volume that is there or one formatted
// before it (a table of changes to the places the copy names), and which one a volume is taken for
// when several could be there.

#include <QtTest>

#include <QFile>
#include <QHash>

#include "media/BackupBootSectors.h"

#include "common/DiskImageKit.h"

namespace {

// A volume of tests/fixtures/damaged: its first boot sector is gone, its copies are kept. Each is
// unpacked once.
QByteArray DamagedVolume(const QString &name)
{
    static QHash<QString, QByteArray> unpacked;
    if (!unpacked.contains(name)) {
        QFile f(QStringLiteral(QUARVEL_FIXTURES "/damaged/") + name + QStringLiteral(".img.qz"));
        unpacked.insert(name, f.open(QIODevice::ReadOnly) ? qUncompress(f.readAll()) : QByteArray());
    }
    return unpacked.value(name);
}

// A partition of a disk of tests/fixtures/sectors, of 4096-byte sectors: `length` of them from
// `start`, as its file system left it.
QByteArray LargeSectorPartition(const QString &disk, qsizetype start, qsizetype length)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/sectors/") + disk + QStringLiteral(".img.qz"));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? qUncompress(f.readAll()) : QByteArray();
    return bytes.mid(start * 4096, length * 4096);
}

// Where each fixture keeps its copy, and how long the copy is.
struct CopyPlace
{
    qsizetype at, length;
};
CopyPlace PlaceOf(const QString &name, const QByteArray &volume)
{
    if (name == QLatin1String("ntfs"))
        return {volume.size() - 512, 512};
    if (name == QLatin1String("exfat"))
        return {12 * 512, 12 * 512};
    return {6 * 512, 512};
}

// Writes the checksum of an exFAT boot region over its checksum sector again.
void RefreshExFatChecksum(QByteArray &region)
{
    const uint32_t sum = ExFatBootRegionChecksum(ByteReader(region));
    for (int at = 11 * 512; at < 12 * 512; at += 4)
        PutLe(region, at, sum, 4);
}

QByteArray Le(uint64_t value, int width)
{
    QByteArray b(width, 0);
    PutLe(b, 0, value, width);
    return b;
}

// Reads `volume` in sectors of `unit` bytes; a read that takes in a sector of `failing` fails.
VolumeSectorReader ReaderOf(const QByteArray &volume, const QList<qlonglong> &failing = {},
                            uint32_t unit = 512)
{
    return [volume, failing, unit](uint64_t sector, uint8_t *buffer, uint32_t count) {
        const uint64_t at = sector * unit;
        if (at >= uint64_t(volume.size()))
            return false;
        for (const qlonglong bad : failing)
            if (uint64_t(bad) >= sector && uint64_t(bad) - sector < count)
                return false;
        const QByteArray part = volume.mid(qsizetype(at), qsizetype(count) * unit);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return true;
    };
}

// The sector of a place the copy of `name` names: "fat1", "fat2", "root" (its first sector) or, for
// NTFS, "mft" and "mirror"; "rootEntry" is the FAT sector holding the root cluster's entry, and
// `entryAt` gets the entry's offset in it.
qlonglong PlaceSector(const QString &name, const QByteArray &copy, const QString &place,
                      int *entryAt = nullptr)
{
    const ByteReader b(copy);
    if (name == QLatin1String("ntfs"))
        return qlonglong(b.u8(13) * b.u64le(place == QLatin1String("mft") ? 48 : 56));
    if (name == QLatin1String("exfat")) {
        const uint32_t root = b.u32le(96);
        if (entryAt)
            *entryAt = int(root % 128) * 4;
        if (place == QLatin1String("rootEntry"))
            return b.u32le(80) + root / 128;
        if (place == QLatin1String("root"))
            return b.u32le(88) + (qlonglong(root - 2) << b.u8(109));
        return b.u32le(80);
    }
    const uint32_t root = b.u32le(44);
    if (entryAt)
        *entryAt = int(root % 128) * 4;
    const qlonglong fat1 = b.u16le(14), perFat = b.u32le(36);
    if (place == QLatin1String("rootEntry"))
        return fat1 + root / 128;
    return place == QLatin1String("fat2") ? fat1 + perFat : fat1;
}

} // namespace

class TestBackupBootSectors : public QObject
{
    Q_OBJECT

private slots:
    void copyChecks_data();
    void copyChecks();
    void copyDescribesTheVolume_data();
    void copyDescribesTheVolume();
    void findsTheCopy_data();
    void findsTheCopy();
    void findsTheCopyOfAShorterNtfs_data();
    void findsTheCopyOfAShorterNtfs();
};

void TestBackupBootSectors::copyDescribesTheVolume_data()
{
    QTest::addColumn<QString>("volume");
    // Bytes written at the start of places the copy names ("fat1 fat2": both), or, for "copy", at
    // `copyOffset` of the copy.
    QTest::addColumn<QString>("places");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("copyOffset");
    QTest::addColumn<QString>("failing"); // places that do not read
    QTest::addColumn<bool>("holds");

    const QByteArray none;
    const QByteArray zeros(512, 0);
    QTest::newRow("FAT32 as kept") << "fat32"
                                   << "" << none << 0 << "" << true;
    // Where the copy puts its FATs, an earlier format's copy finds other bytes.
    QTest::newRow("FAT32, first FAT elsewhere") << "fat32"
                                                << "fat1" << zeros << 0 << "" << false;
    QTest::newRow("FAT32, second FAT elsewhere") << "fat32"
                                                 << "fat2" << zeros << 0 << "" << false;
    QTest::newRow("FAT32, FATs begin F0 FF FF alike") << "fat32"
                                                      << "fat1 fat2" << QByteArray("\xF0") << 0 << "" << true;
    QTest::newRow("FAT32, first FAT begins F0 FF FF") << "fat32"
                                                      << "fat1" << QByteArray("\xF0") << 0 << "" << false;
    // A copy of one FAT over a volume of two: the second, right after the first, repeats it.
    QTest::newRow("FAT32, copy of one FAT over two") << "fat32"
                                                     << "copy" << Le(1, 1) << 16 << "" << false;
    QTest::newRow("FAT32, copy of one FAT, the second gone") << "fat32"
                                                             << "copy fat2" << Le(1, 1) << 16 << "" << true;
    QTest::newRow("FAT32, first FAT unreadable") << "fat32"
                                                 << "" << none << 0 << "fat1" << true;
    QTest::newRow("FAT32, neither FAT reads") << "fat32"
                                              << "" << none << 0 << "fat1 fat2" << false;
    QTest::newRow("FAT32, root cluster free") << "fat32"
                                              << "rootEntry" << Le(0, 4) << 0 << "" << false;
    QTest::newRow("FAT32, root cluster marked bad") << "fat32"
                                                    << "rootEntry" << Le(0x0FFFFFF7, 4) << 0 << "" << false;
    QTest::newRow("FAT32, copy of a volume with larger FATs") << "fat32"
                                                              << "copy" << Le(640, 4) << 36 << "" << false;

    QTest::newRow("exFAT as kept") << "exfat"
                                   << "" << none << 0 << "" << true;
    QTest::newRow("exFAT, FAT elsewhere") << "exfat"
                                          << "fat1" << zeros << 0 << "" << false;
    QTest::newRow("exFAT, FAT unreadable") << "exfat"
                                           << "" << none << 0 << "fat1" << false;
    QTest::newRow("exFAT, root cluster free") << "exfat"
                                              << "rootEntry" << Le(0, 4) << 0 << "" << false;
    QTest::newRow("exFAT, root folder elsewhere") << "exfat"
                                                  << "root" << zeros << 0 << "" << false;
    QTest::newRow("exFAT, root folder unreadable") << "exfat"
                                                   << "" << none << 0 << "root" << true;
    QTest::newRow("exFAT, copy of a volume of other clusters") << "exfat"
                                                               << "copy" << Le(1520, 4) << 92 << "" << false;
    QTest::newRow("exFAT, copy with the heap further on") << "exfat"
                                                          << "copy" << Le(4104, 4) << 88 << "" << false;

    QTest::newRow("NTFS as kept") << "ntfs"
                                  << "" << none << 0 << "" << true;
    QTest::newRow("NTFS, MFT elsewhere") << "ntfs"
                                         << "mft" << zeros << 0 << "" << false;
    QTest::newRow("NTFS, MFT mirror elsewhere") << "ntfs"
                                                << "mirror" << zeros << 0 << "" << false;
    QTest::newRow("NTFS, MFT unreadable") << "ntfs"
                                          << "" << none << 0 << "mft" << true;
    QTest::newRow("NTFS, neither MFT nor mirror reads") << "ntfs"
                                                        << "" << none << 0 << "mft mirror" << false;
    // A file record lies there, but not the MFT's own.
    QTest::newRow("NTFS, copy with the MFT a cluster further on") << "ntfs"
                                                                  << "copy" << Le(5, 8) << 48 << "" << false;
    QTest::newRow("NTFS, copy with the mirror further on") << "ntfs"
                                                           << "copy" << Le(1500, 8) << 56 << "" << false;
}

void TestBackupBootSectors::copyDescribesTheVolume()
{
    QFETCH(QString, volume);
    QFETCH(QString, places);
    QFETCH(QByteArray, bytes);
    QFETCH(int, copyOffset);
    QFETCH(QString, failing);

    QByteArray image = DamagedVolume(volume);
    QVERIFY(!image.isEmpty());
    const CopyPlace place = PlaceOf(volume, image);
    QByteArray copy = image.mid(place.at, 512);
    for (const QString &name : places.split(u' ', Qt::SkipEmptyParts)) {
        if (name == QLatin1String("copy")) {
            copy.replace(copyOffset, bytes.size(), bytes);
            continue;
        }
        int entryAt = 0;
        const qlonglong sector = PlaceSector(volume, copy, name, &entryAt);
        image.replace(qsizetype(sector * 512 + (name == QLatin1String("rootEntry") ? entryAt : 0)),
                      bytes.size(), bytes);
        // The root's entry in the second FAT too.
        if (name == QLatin1String("rootEntry") && volume == QLatin1String("fat32"))
            image.replace(qsizetype((sector + ByteReader(copy).u32le(36)) * 512 + entryAt), bytes.size(),
                          bytes);
    }
    QList<qlonglong> unreadable;
    for (const QString &name : failing.split(u' ', Qt::SkipEmptyParts))
        unreadable << PlaceSector(volume, copy, name);

    const BackupBootKind kind = volume == QLatin1String("ntfs")    ? BackupBootKind::Ntfs
                                : volume == QLatin1String("exfat") ? BackupBootKind::ExFat
                                                                   : BackupBootKind::Fat32;
    QTEST(BackupBootHolds(kind, ByteReader(copy), ReaderOf(image, unreadable)), "holds");
    // Nothing holds without the copy's sector whole, or without a medium to read.
    QVERIFY(!BackupBootHolds(kind, ByteReader(copy.left(511)), ReaderOf(image)));
    QVERIFY(!BackupBootHolds(kind, ByteReader(copy), VolumeSectorReader()));
}

void TestBackupBootSectors::copyChecks_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<int>("offset"); // into the copy (exFAT: into its 12-sector region)
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refreshChecksum");
    QTest::addColumn<qlonglong>("volumeSectors"); // -1: the fixture's size
    QTest::addColumn<bool>("accepted");

    const QByteArray none;
    QTest::newRow("NTFS as kept") << "ntfs" << 0 << none << false << -1LL << true;
    QTest::newRow("NTFS without signature") << "ntfs" << 510 << QByteArray(2, 0) << false << -1LL << false;
    QTest::newRow("NTFS name changed") << "ntfs" << 3 << QByteArray("NTFX") << false << -1LL << false;
    QTest::newRow("NTFS no sectors a cluster") << "ntfs" << 13 << Le(0, 1) << false << -1LL << false;
    QTest::newRow("NTFS 3 sectors a cluster") << "ntfs" << 13 << Le(3, 1) << false << -1LL << false;
    QTest::newRow("NTFS 128 sectors a cluster") << "ntfs" << 13 << Le(128, 1) << false << -1LL << true;
    QTest::newRow("NTFS 1024-byte sectors") << "ntfs" << 11 << Le(1024, 2) << false << -1LL << false;
    QTest::newRow("NTFS 4096-byte sectors") << "ntfs" << 11 << Le(4096, 2) << false << -1LL << false;
    QTest::newRow("NTFS sector count 0") << "ntfs" << 40 << Le(0, 8) << false << -1LL << false;
    QTest::newRow("NTFS larger than the volume") << "ntfs" << 40 << Le(16385, 8) << false << -1LL << false;
    QTest::newRow("NTFS as large as the volume") << "ntfs" << 40 << Le(16384, 8) << false << -1LL << true;
    QTest::newRow("NTFS count past 2^32") << "ntfs" << 40 << Le(0x100003FFFULL, 8) << false << -1LL << false;

    QTest::newRow("exFAT as kept") << "exfat" << 0 << none << false << -1LL << true;
    QTest::newRow("exFAT name changed") << "exfat" << 3 << QByteArray("NTFS    ") << true << -1LL << false;
    // The checksum leaves out the volume flags and the percentage in use, which change while the
    // volume is in use.
    QTest::newRow("exFAT volume flags changed") << "exfat" << 106 << Le(0x0102, 2) << false << -1LL << true;
    QTest::newRow("exFAT percent in use changed") << "exfat" << 112 << Le(55, 1) << false << -1LL << true;
    QTest::newRow("exFAT boot code changed") << "exfat" << 200 << Le(0x90, 1) << false << -1LL << false;
    QTest::newRow("exFAT OEM sector changed") << "exfat" << 9 * 512 + 7 << Le(1, 1) << false << -1LL << false;
    QTest::newRow("exFAT checksum sector's last word")
        << "exfat" << 12 * 512 - 4 << Le(0, 4) << false << -1LL << false;
    QTest::newRow("exFAT 4096-byte sectors") << "exfat" << 108 << Le(12, 1) << true << -1LL << false;
    QTest::newRow("exFAT 64 MiB clusters") << "exfat" << 109 << Le(17, 1) << true << -1LL << false;
    QTest::newRow("exFAT no volume length") << "exfat" << 72 << Le(0, 8) << true << -1LL << false;
    QTest::newRow("exFAT no FAT") << "exfat" << 84 << Le(0, 4) << true << -1LL << false;
    QTest::newRow("exFAT FAT at sector 0") << "exfat" << 80 << Le(0, 4) << true << -1LL << false;
    QTest::newRow("exFAT FAT into the heap") << "exfat" << 80 << Le(4090, 4) << true << -1LL << false;
    QTest::newRow("exFAT heap past the volume") << "exfat" << 88 << Le(16384, 4) << true << -1LL << false;
    QTest::newRow("exFAT more clusters than fit") << "exfat" << 92 << Le(1537, 4) << true << -1LL << false;
    QTest::newRow("exFAT no clusters") << "exfat" << 92 << Le(0, 4) << true << -1LL << false;

    QTest::newRow("FAT32 as kept") << "fat32" << 0 << none << false << -1LL << true;
    QTest::newRow("FAT32 size unknown") << "fat32" << 0 << none << false << 0LL << true;
    QTest::newRow("FAT32 without signature") << "fat32" << 510 << QByteArray(2, 0) << false << -1LL << false;
    QTest::newRow("FAT32 labelled FAT16") << "fat32" << 82 << QByteArray("FAT16") << false << -1LL << false;
    QTest::newRow("FAT32 4096-byte sectors") << "fat32" << 11 << Le(4096, 2) << false << -1LL << false;
    QTest::newRow("FAT32 6 sectors a cluster") << "fat32" << 13 << Le(6, 1) << false << -1LL << false;
    QTest::newRow("FAT32 three FATs") << "fat32" << 16 << Le(3, 1) << false << -1LL << false;
    // One FAT in the place of two leaves a FAT too small for the clusters after it.
    QTest::newRow("FAT32 one FAT") << "fat32" << 16 << Le(1, 1) << false << -1LL << false;
    // FAT32 by its own fields: a 16-bit FAT size of 0, and a FAT with an entry for every cluster
    // (its 66,512 clusters need 520 sectors), whatever its reserved area.
    QTest::newRow("FAT32 31 reserved sectors") << "fat32" << 14 << Le(31, 2) << false << -1LL << true;
    QTest::newRow("FAT32 with a 16-bit FAT size") << "fat32" << 22 << Le(520, 2) << false << -1LL << false;
    QTest::newRow("FAT32 266 sectors a FAT") << "fat32" << 36 << Le(266, 4) << false << -1LL << false;
    QTest::newRow("FAT32 519 sectors a FAT") << "fat32" << 36 << Le(519, 4) << false << -1LL << false;
    QTest::newRow("FAT32 root cluster 1") << "fat32" << 44 << Le(1, 4) << false << -1LL << false;
    // 520 sectors a FAT must stay under a tenth of the volume.
    QTest::newRow("FAT32 in a volume of 5200 sectors") << "fat32" << 0 << none << false << 5200LL << false;
    QTest::newRow("FAT32 in a volume of 5210 sectors") << "fat32" << 0 << none << false << 5210LL << true;
}

void TestBackupBootSectors::copyChecks()
{
    QFETCH(QString, volume);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refreshChecksum);
    QFETCH(qlonglong, volumeSectors);
    QFETCH(bool, accepted);

    const QByteArray image = DamagedVolume(volume);
    QVERIFY(!image.isEmpty());
    const CopyPlace place = PlaceOf(volume, image);
    QByteArray copy = image.mid(place.at, place.length);
    copy.replace(offset, bytes.size(), bytes);
    if (refreshChecksum)
        RefreshExFatChecksum(copy);
    const uint64_t sectors = volumeSectors < 0 ? uint64_t(image.size() / 512) : uint64_t(volumeSectors);

    uint64_t size = 0;
    if (volume == QLatin1String("ntfs")) {
        QCOMPARE(IsNtfsBackupBoot(ByteReader(copy), sectors, size), accepted);
        QCOMPARE(size, accepted ? ByteReader(copy).u64le(40) : 0);
    } else if (volume == QLatin1String("exfat")) {
        QCOMPARE(IsExFatBootRegion(ByteReader(copy), size), accepted);
        QCOMPARE(size, accepted ? uint64_t(16384) : 0);
        // A region cut short is never read past its end.
        QVERIFY(!IsExFatBootRegion(ByteReader(copy.left(12 * 512 - 1)), size));
    } else {
        QCOMPARE(IsFat32BackupBoot(ByteReader(copy), sectors, size), accepted);
        QCOMPARE(size, accepted ? uint64_t(67584) : 0);
    }
}

void TestBackupBootSectors::findsTheCopy_data()
{
    QTest::addColumn<QByteArray>("volume");
    QTest::addColumn<qlonglong>("volumeSectors"); // -1: the volume's size
    QTest::addColumn<int>("kind");
    QTest::addColumn<qulonglong>("sector");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<int>("unit"); // the volume's sector size, 512 unless a row says

    const QByteArray ntfs = DamagedVolume("ntfs"), exfat = DamagedVolume("exfat"),
                     fat32 = DamagedVolume("fat32");
    const int none = int(BackupBootKind::None);
    // Volumes of 4096-byte sectors keep their copies at those, and count them.
    const QByteArray exfat4k = LargeSectorPartition("disk-4k-logical-chain", 256, 1024),
                     ntfs4k = LargeSectorPartition("disk-4k-logical-chain", 1536, 4096),
                     fat32of4k = LargeSectorPartition("disk-4k", 4352, 4096);
    QTest::newRow("exFAT of 4096-byte sectors")
        << exfat4k << -1LL << int(BackupBootKind::ExFat) << 12ULL << 1024ULL << 4096;
    QTest::newRow("NTFS of 4096-byte sectors")
        << ntfs4k << -1LL << int(BackupBootKind::Ntfs) << 4095ULL << 4096ULL << 4096;
    QTest::newRow("FAT32 of 4096-byte sectors")
        << fat32of4k << -1LL << int(BackupBootKind::Fat32) << 6ULL << 4096ULL << 4096;
    // A copy of other sectors than the volume is looked for in is none.
    QTest::newRow("exFAT of 4096-byte sectors read in 512") << exfat4k << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("NTFS of 4096-byte sectors read in 512") << ntfs4k << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("FAT32 of 4096-byte sectors read in 512")
        << fat32of4k << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("exFAT of 512-byte sectors read in 4096") << exfat << -1LL << none << 0ULL << 0ULL << 4096;
    QTest::newRow("FAT32 of 512-byte sectors read in 4096") << fat32 << -1LL << none << 0ULL << 0ULL << 4096;
    QTest::newRow("NTFS of 512-byte sectors read in 4096") << ntfs << -1LL << none << 0ULL << 0ULL << 4096;
    QTest::newRow("NTFS in the last sector")
        << ntfs << -1LL << int(BackupBootKind::Ntfs) << 16383ULL << 16384ULL << 512;
    QTest::newRow("NTFS when the size is not known") << ntfs << 0LL << none << 0ULL << 0ULL << 512;
    // The copy at the end of a larger volume describes a volume that starts one sector in.
    QTest::newRow("NTFS copy of a volume further on")
        << QByteArray(512, 0) + ntfs << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("exFAT region at 12")
        << exfat << -1LL << int(BackupBootKind::ExFat) << 12ULL << 16384ULL << 512;
    QTest::newRow("exFAT when the size is not known")
        << exfat << 0LL << int(BackupBootKind::ExFat) << 12ULL << 16384ULL << 512;
    QTest::newRow("exFAT checksum sector lost")
        << QByteArray(exfat).replace(23 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL
        << 512;
    // Formatting exFAT over an NTFS volume leaves the old NTFS copy at the end.
    QTest::newRow("exFAT over an older NTFS")
        << QByteArray(exfat).replace(exfat.size() - 512, 512, ntfs.right(512)) << -1LL
        << int(BackupBootKind::ExFat) << 12ULL << 16384ULL << 512;
    QTest::newRow("FAT32 at 6") << fat32 << -1LL << int(BackupBootKind::Fat32) << 6ULL << 67584ULL << 512;
    QTest::newRow("FAT32 when the size is not known")
        << fat32 << 0LL << int(BackupBootKind::Fat32) << 6ULL << 67584ULL << 512;
    // A copy left by the format before: what lies where it puts its FAT is not one.
    QTest::newRow("FAT32 copy of an earlier format")
        << QByteArray(fat32).replace(32 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL
        << 512;
    QTest::newRow("exFAT copy of an earlier format")
        << QByteArray(exfat).replace(2048 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL
        << 512;
    QTest::newRow("NTFS copy of an earlier format")
        << QByteArray(ntfs).replace(32 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("FAT32 copy lost too")
        << QByteArray(fat32).replace(6 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL << 512;
    QTest::newRow("too short for any copy") << QByteArray(6 * 512, 0) << -1LL << none << 0ULL << 0ULL << 512;
}

void TestBackupBootSectors::findsTheCopy()
{
    QFETCH(QByteArray, volume);
    QFETCH(qlonglong, volumeSectors);
    QFETCH(int, kind);
    QFETCH(qulonglong, sector);
    QFETCH(qulonglong, size);
    QFETCH(int, unit);

    const uint64_t sectors = volumeSectors < 0 ? uint64_t(volume.size() / unit) : uint64_t(volumeSectors);
    const BackupBootSector found =
        FindBackupBootSector(ReaderOf(volume, {}, uint32_t(unit)), sectors, uint32_t(unit));
    QCOMPARE(int(found.kind), kind);
    QCOMPARE(found.sector, uint64_t(sector));
    QCOMPARE(found.volumeSectors, uint64_t(size));
    QCOMPARE(BackupBootFileSystemName(found.kind).isEmpty(), kind == int(BackupBootKind::None));

    // A medium that reads nothing holds no copy.
    const BackupBootSector unread =
        FindBackupBootSector([](uint64_t, uint8_t *, uint32_t) { return false; }, sectors);
    QCOMPARE(int(unread.kind), int(BackupBootKind::None));
}

// NTFS formatted shorter than its partition (or a partition grown after it) keeps its copy in its
// own last sector, before the partition's end: looked for in the partition's last sectors as a
// caller asks, found where it lies among them, and counted only where its count ends the volume
// there. The sectors before the last are read in runs of 1 MiB; a run that fails is passed over.
void TestBackupBootSectors::findsTheCopyOfAShorterNtfs_data()
{
    QTest::addColumn<QByteArray>("partition");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qulonglong>("tail");   // the last sectors the copy is looked for in
    QTest::addColumn<qlonglong>("failing"); // a sector that does not read, -1 for none
    QTest::addColumn<qlonglong>("found");   // the copy's sector, -1 for none

    const QByteArray ntfs = DamagedVolume("ntfs");
    const QByteArray ntfs4k = LargeSectorPartition("disk-4k-logical-chain", 1536, 4096);
    // 3000 sectors past the volume, two runs of 2048.
    const QByteArray grown = ntfs + QByteArray(3000 * 512, 0);
    QTest::newRow("the last sector only") << grown << 512 << 1ULL << -1LL << -1LL;
    QTest::newRow("among the sectors searched") << grown << 512 << 3001ULL << -1LL << 16383LL;
    QTest::newRow("a sector before those searched") << grown << 512 << 3000ULL << -1LL << -1LL;
    QTest::newRow("a run of other sectors failing") << grown << 512 << 3001ULL << 19000LL << 16383LL;
    QTest::newRow("its run failing") << grown << 512 << 3001ULL << 17000LL << -1LL;
    QTest::newRow("a count that ends the volume elsewhere")
        << QByteArray(grown).replace(16383 * 512 + 40, 8, Le(16128, 8)) << 512 << 3001ULL << -1LL << -1LL;
    QTest::newRow("a copy of an earlier format")
        << QByteArray(grown).replace(32 * 512, 512, QByteArray(512, 0)) << 512 << 3001ULL << -1LL << -1LL;
    // From the end back: the copy nearer the end goes first (here the volume's own, before that of a
    // shorter volume formatted before it with its MFT in the same place).
    QTest::newRow("the copy nearer the end first")
        << QByteArray(grown).replace(16000 * 512, 512,
                                     QByteArray(ntfs.right(512)).replace(40, 8, Le(16000, 8)))
        << 512 << 3001ULL << -1LL << 16383LL;
    QTest::newRow("4096-byte sectors")
        << ntfs4k + QByteArray(600 * 4096, 0) << 4096 << 601ULL << -1LL << 4095LL;
}

void TestBackupBootSectors::findsTheCopyOfAShorterNtfs()
{
    QFETCH(QByteArray, partition);
    QFETCH(int, unit);
    QFETCH(qulonglong, tail);
    QFETCH(qlonglong, failing);
    QFETCH(qlonglong, found);
    QVERIFY(partition.size() > 3000 * 512);

    const QList<qlonglong> unreadable = failing < 0 ? QList<qlonglong>{} : QList<qlonglong>{failing};
    const BackupBootSector copy =
        FindBackupBootSector(ReaderOf(partition, unreadable, uint32_t(unit)),
                             uint64_t(partition.size() / unit), uint32_t(unit), tail);
    QCOMPARE(int(copy.kind), int(found < 0 ? BackupBootKind::None : BackupBootKind::Ntfs));
    QCOMPARE(copy.sector, uint64_t(std::max(found, 0LL)));
    QCOMPARE(copy.volumeSectors, uint64_t(found + 1));
}

QTEST_GUILESS_MAIN(TestBackupBootSectors)
#include "tst_backupbootsectors.moc"
