/*
 * Adds the exFAT helpers: it loads compressed fixture volumes, reads the geometry from a boot
 * sector, writes little-endian fields, and scans and reads back through CexFAT, reusing the FAT
 * kit for served volumes, signatures and results.
 */
#include "ExFatTestKit.h"

#include "scanners/exfat/CexFAT.h"

#include <QFile>

// The FAT tests' kit (memory volumes, signature rows, the results fixture) is compiled in here
// too, so both test folders share one copy of it.
#include "scanners/fat/FatTestKit.cpp"

QByteArray ExFatFixture(const QString &name)
{
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/exfat/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Fixtures are stored in qCompress form; a missing file reads as empty and stays empty.
    return qUncompress(file.readAll());
}

ExFatGeometry GeometryOf(const QByteArray &image)
{
    const ByteReader b(image.constData(), size_t(image.size()));
    ExFatGeometry g;
    g.fatSector = b.u32le(80);
    g.fatLength = b.u32le(84);
    g.heapSector = b.u32le(88);
    g.clusterCount = b.u32le(92);
    g.rootCluster = b.u32le(96);
    // Byte 109 holds the sectors-per-cluster shift, so 3 gives 8 sectors.
    g.sectorsPerCluster = 1u << b.u8(109);
    return g;
}

void PutLE(QByteArray &b, qsizetype at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = char(v >> (8 * i));
}

void ScanExFat(CexFAT &scanner, uint64_t first, uint64_t end, int flag)
{
    scanner.SetRange(first, end);
    scanner.m_nDrive = kTestDrive;
    scanner.Scan(flag);
}

QByteArray ReadBackExFat(const CexFAT &scanner, const DosDir &record)
{
    const std::vector<uint64_t> clusters =
        scanner.GetClusterList(record.nStart, record.nSize, !record.bAllocFlag);
    const int clusterBytes = int(scanner.m_nSectorsPerCluster * CexFAT::kSectorSize);
    QByteArray out;
    QByteArray cluster(clusterBytes, '\0');
    for (uint64_t c : clusters) {
        if (!scanner.ReadCluster(c, 0, cluster.data(), scanner.m_nSectorsPerCluster))
            return {};
        out += cluster;
    }
    return out.left(qsizetype(record.nSize));
}
