// The copies of a lost boot sector: which copies count (one good copy from each fixture volume and
// a table of changes to it), and which one a volume is taken for when several could be there.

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

VolumeSectorReader ReaderOf(const QByteArray &volume)
{
    return [volume](uint64_t sector, uint8_t *buffer, uint32_t count) {
        const uint64_t at = sector * 512;
        if (at >= uint64_t(volume.size()))
            return false;
        const QByteArray part = volume.mid(qsizetype(at), qsizetype(count) * 512);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return true;
    };
}

} // namespace

class TestBackupBootSectors : public QObject
{
    Q_OBJECT

private slots:
    void copyChecks_data();
    void copyChecks();
    void findsTheCopy_data();
    void findsTheCopy();
};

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

    const QByteArray ntfs = DamagedVolume("ntfs"), exfat = DamagedVolume("exfat"),
                     fat32 = DamagedVolume("fat32");
    const int none = int(BackupBootKind::None);
    QTest::newRow("NTFS in the last sector")
        << ntfs << -1LL << int(BackupBootKind::Ntfs) << 16383ULL << 16384ULL;
    QTest::newRow("NTFS when the size is not known") << ntfs << 0LL << none << 0ULL << 0ULL;
    // The copy at the end of a larger volume describes a volume that starts one sector in.
    QTest::newRow("NTFS copy of a volume further on")
        << QByteArray(512, 0) + ntfs << -1LL << none << 0ULL << 0ULL;
    QTest::newRow("exFAT region at 12") << exfat << -1LL << int(BackupBootKind::ExFat) << 12ULL << 16384ULL;
    QTest::newRow("exFAT when the size is not known")
        << exfat << 0LL << int(BackupBootKind::ExFat) << 12ULL << 16384ULL;
    QTest::newRow("exFAT checksum sector lost")
        << QByteArray(exfat).replace(23 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL;
    // Formatting exFAT over an NTFS volume leaves the old NTFS copy at the end.
    QTest::newRow("exFAT over an older NTFS")
        << QByteArray(exfat).replace(exfat.size() - 512, 512, ntfs.right(512)) << -1LL
        << int(BackupBootKind::ExFat) << 12ULL << 16384ULL;
    QTest::newRow("FAT32 at 6") << fat32 << -1LL << int(BackupBootKind::Fat32) << 6ULL << 67584ULL;
    QTest::newRow("FAT32 when the size is not known")
        << fat32 << 0LL << int(BackupBootKind::Fat32) << 6ULL << 67584ULL;
    QTest::newRow("FAT32 copy lost too")
        << QByteArray(fat32).replace(6 * 512, 512, QByteArray(512, 0)) << -1LL << none << 0ULL << 0ULL;
    QTest::newRow("too short for any copy") << QByteArray(6 * 512, 0) << -1LL << none << 0ULL << 0ULL;
}

void TestBackupBootSectors::findsTheCopy()
{
    QFETCH(QByteArray, volume);
    QFETCH(qlonglong, volumeSectors);
    QFETCH(int, kind);
    QFETCH(qulonglong, sector);
    QFETCH(qulonglong, size);

    const uint64_t sectors = volumeSectors < 0 ? uint64_t(volume.size() / 512) : uint64_t(volumeSectors);
    const BackupBootSector found = FindBackupBootSector(ReaderOf(volume), sectors);
    QCOMPARE(int(found.kind), kind);
    QCOMPARE(found.sector, uint64_t(sector));
    QCOMPARE(found.volumeSectors, uint64_t(size));
    QCOMPARE(BackupBootFileSystemName(found.kind).isEmpty(), kind == int(BackupBootKind::None));

    // A medium that reads nothing holds no copy.
    const BackupBootSector unread =
        FindBackupBootSector([](uint64_t, uint8_t *, uint32_t) { return false; }, sectors);
    QCOMPARE(int(unread.kind), int(BackupBootKind::None));
}

QTEST_GUILESS_MAIN(TestBackupBootSectors)
#include "tst_backupbootsectors.moc"
