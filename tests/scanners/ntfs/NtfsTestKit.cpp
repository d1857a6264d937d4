/*
 * Builds NTFS on-disk structures byte by byte for the scanner tests: resident and non-resident
 * attributes, FILE records, index entries and INDX blocks, all written little-endian through
 * PutLe. RecordBuilder appends each attribute at m_at, starting at 0x38. finish() works on a copy
 * of the buffer: it writes the end marker and the used size, then applies the update sequence, so
 * attributes added after finish() are not in the bytes it returned. The remaining helpers load the
 * compressed fixture image, find MFT records from its boot sector, run a whole scan, and read a
 * found file back through GetDataRuns and ReadSectors.
 */
#include "NtfsTestKit.h"

#include <QFile>

using namespace ntfs;

namespace {

int align8(int v)
{
    // Rounds up to a multiple of 8: 0x20 stays 0x20, and 0x21 becomes 0x28.
    return (v + 7) & ~7;
}

// A resident attribute: header of 0x18 bytes (name, if any, after it), then the content.
QByteArray residentAttribute(uint32_t type, const QByteArray &content, const QString &name = {})
{
    const int nameBytes = int(name.size()) * 2;
    // With the name "$I30" (4 characters, 8 bytes), 0x18 + 8 gives content at 0x20.
    const int contentAt = align8(0x18 + nameBytes);
    QByteArray a(align8(contentAt + int(content.size())), '\0');
    PutLe(a, 0, type, 4);
    // The length includes the padding, so the next attribute also starts on an 8-byte boundary.
    PutLe(a, 4, uint64_t(a.size()), 4);
    PutLe(a, 9, uint64_t(name.size()), 1);
    PutLe(a, 10, 0x18, 2);
    for (int i = 0; i < name.size(); ++i)
        PutLe(a, 0x18 + 2 * i, name[i].unicode(), 2);
    PutLe(a, 0x10, uint64_t(content.size()), 4);
    PutLe(a, 0x14, uint64_t(contentAt), 2);
    a.replace(contentAt, content.size(), content);
    return a;
}

QByteArray nonResidentAttribute(uint32_t type, const QByteArray &runs, uint64_t size, uint16_t flags,
                                uint16_t compressionUnit, const QString &name = {})
{
    const int nameBytes = int(name.size()) * 2;
    // The runs follow the 0x40 header and the name; with "$I30" they start at 0x48.
    const int runsAt = align8(0x40 + nameBytes);
    // The extra byte leaves at least one zero after the runs, which ends the run list.
    QByteArray a(align8(runsAt + int(runs.size()) + 1), '\0');
    PutLe(a, 0, type, 4);
    PutLe(a, 4, uint64_t(a.size()), 4);
    // Byte 8 set to 1 marks the attribute non-resident.
    a[8] = 1;
    PutLe(a, 9, uint64_t(name.size()), 1);
    PutLe(a, 10, 0x40, 2);
    for (int i = 0; i < name.size(); ++i)
        PutLe(a, 0x40 + 2 * i, name[i].unicode(), 2);
    PutLe(a, 0x0C, flags, 2);
    PutLe(a, 0x20, uint64_t(runsAt), 2);
    PutLe(a, 0x22, compressionUnit, 2);
    // The allocated size is rounded up to 4096: a size of 6000 stores 8192.
    PutLe(a, 0x28, (size + 4095) & ~uint64_t(4095), 8);
    PutLe(a, 0x30, size, 8);
    PutLe(a, 0x38, size, 8);
    a.replace(runsAt, runs.size(), runs);
    return a;
}

QByteArray fileNameContent(uint32_t parent, const QString &name, uint8_t nameSpace, uint64_t size, uint32_t flags)
{
    // A fixed part of 0x42 bytes is followed by the UTF-16 name.
    QByteArray c(0x42 + int(name.size()) * 2, '\0');
    PutLe(c, 0, parent, 4);
    PutLe(c, 6, 1, 2);
    PutLe(c, 0x28, size, 8);
    PutLe(c, 0x30, size, 8);
    PutLe(c, 0x38, flags, 4);
    // The name length is in UTF-16 characters and fits in one byte.
    c[0x40] = char(name.size());
    c[0x41] = char(nameSpace);
    for (int i = 0; i < name.size(); ++i)
        PutLe(c, 0x42 + 2 * i, name[i].unicode(), 2);
    return c;
}

// Stores the last two bytes of each sector in the update sequence at `sequence` and writes the
// sequence number 0x0101 in their place.
void protect(QByteArray &bytes, int sequence, int sectors)
{
    PutLe(bytes, sequence, 0x0101, 2);
    for (int i = 0; i < sectors; ++i) {
        const int end = i * 512 + 510;
        // Each sector's last two bytes are saved before the next step overwrites them. For sector
        // 1, end is 1022 and they go to sequence+4 and sequence+5.
        bytes[sequence + 2 + 2 * i] = bytes[end];
        bytes[sequence + 3 + 2 * i] = bytes[end + 1];
        PutLe(bytes, end, 0x0101, 2);
    }
}

} // namespace

// The record is 1024 bytes. Its update sequence is at 0x30 with 3 entries (the sequence number
// plus one per 512-byte sector), its first attribute is at 0x38, and flags are at 0x16.
RecordBuilder::RecordBuilder(uint16_t flags)
    : m_bytes(1024, '\0')
{
    m_bytes.replace(0, 4, "FILE");
    PutLe(m_bytes, 4, 0x30, 2);
    PutLe(m_bytes, 6, 3, 2);
    PutLe(m_bytes, 0x10, 1, 2);
    PutLe(m_bytes, 0x14, 0x38, 2);
    PutLe(m_bytes, 0x16, flags, 2);
    PutLe(m_bytes, 0x1C, 1024, 4);
}

RecordBuilder &RecordBuilder::number(uint32_t record)
{
    PutLe(m_bytes, 0x2C, record, 4);
    return *this;
}

RecordBuilder &RecordBuilder::raw(const QByteArray &attribute)
{
    // m_last keeps where this attribute began, for lastAttribute().
    m_last = m_at;
    m_bytes.replace(m_at, attribute.size(), attribute);
    m_at += int(attribute.size());
    return *this;
}

RecordBuilder &RecordBuilder::standardInformation(uint32_t fileAttributes, uint64_t created, uint64_t modified)
{
    QByteArray c(0x48, '\0');
    PutLe(c, 0, created, 8);
    PutLe(c, 8, modified, 8);
    PutLe(c, 0x20, fileAttributes, 4);
    return raw(residentAttribute(0x10, c));
}

RecordBuilder &RecordBuilder::fileName(uint32_t parent, const QString &name, uint8_t nameSpace, uint32_t flags)
{
    return raw(residentAttribute(0x30, fileNameContent(parent, name, nameSpace, 0, flags)));
}

RecordBuilder &RecordBuilder::attributeList(const QList<QPair<uint8_t, uint32_t>> &entries)
{
    QByteArray c;
    // Each list entry is 0x20 bytes: type, length 0x20, a name length of 0, name offset 0x1A, and
    // the record number at 16.
    for (const auto &[type, record] : entries) {
        QByteArray e(0x20, '\0');
        PutLe(e, 0, type, 4);
        PutLe(e, 4, 0x20, 2);
        PutLe(e, 6, 0, 1);
        PutLe(e, 7, 0x1A, 1);
        PutLe(e, 16, record, 4);
        c += e;
    }
    return raw(residentAttribute(0x20, c));
}

RecordBuilder &RecordBuilder::residentData(const QByteArray &content)
{
    return raw(residentAttribute(0x80, content));
}

RecordBuilder &RecordBuilder::runData(const QByteArray &runs, uint64_t size, uint16_t flags, uint16_t compressionUnit)
{
    return raw(nonResidentAttribute(0x80, runs, size, flags, compressionUnit));
}

RecordBuilder &RecordBuilder::indexRoot(const QByteArray &entries)
{
    // Index-root header (0x10) and node header (0x10), then the entries.
    QByteArray c(0x20, '\0');
    // The root indexes attribute 0x30 with 4096-byte blocks. Entries start 0x10 past the node
    // header, and the used and allocated sizes are equal.
    PutLe(c, 0, 0x30, 4);
    PutLe(c, 8, 4096, 4);
    PutLe(c, 0x10, 0x10, 4);
    PutLe(c, 0x14, uint64_t(0x10 + entries.size()), 4);
    PutLe(c, 0x18, uint64_t(0x10 + entries.size()), 4);
    c += entries;
    return raw(residentAttribute(0x90, c, QStringLiteral("$I30")));
}

RecordBuilder &RecordBuilder::indexAllocation(const QByteArray &runs)
{
    return raw(nonResidentAttribute(0xA0, runs, 4096, 0, 0, QStringLiteral("$I30")));
}

QByteArray RecordBuilder::finish()
{
    QByteArray bytes = m_bytes;
    // The used size (m_at + 8) covers the 0xFFFFFFFF marker and the 4 bytes after it.
    PutLe(bytes, m_at, 0xFFFFFFFF, 4);
    PutLe(bytes, 0x18, uint64_t(m_at + 8), 4);
    // Protection comes last, so the saved sector-end bytes include everything written above.
    protect(bytes, 0x30, 2);
    return bytes;
}

QByteArray IndexEntryBytes(uint32_t record, uint32_t parent, const QString &name, uint8_t nameSpace,
                           uint64_t size, bool folder)
{
    // The flags are 0x10000000 for a folder and 0x20 for a file.
    const QByteArray content = fileNameContent(parent, name, nameSpace, size, folder ? 0x10000000 : 0x20);
    QByteArray e(align8(0x10 + int(content.size())), '\0');
    PutLe(e, 0, record, 4);
    PutLe(e, 6, 1, 2);
    // The entry length goes at 8 and the content length at 10, after a 0x10-byte header.
    PutLe(e, 8, uint64_t(e.size()), 2);
    PutLe(e, 10, uint64_t(content.size()), 2);
    e.replace(0x10, content.size(), content);
    return e;
}

QByteArray IndexEndEntry()
{
    QByteArray e(0x10, '\0');
    PutLe(e, 8, 0x10, 2);
    // Flag 2 at offset 12 marks the last entry.
    PutLe(e, 12, 2, 4);
    return e;
}

QByteArray IndexBlock(const QByteArray &entries, int sectors)
{
    QByteArray b(sectors * 512, '\0');
    b.replace(0, 4, "INDX");
    PutLe(b, 4, 0x28, 2);
    // For 8 sectors there are 9 sequence entries at 0x28, ending at 0x3A, before the entries at
    // 0x40.
    PutLe(b, 6, uint64_t(sectors + 1), 2);
    // The node header sits at 0x18, so entries at 0x28 past it begin at 0x40.
    PutLe(b, 0x18, 0x28, 4);
    const QByteArray all = entries + IndexEndEntry();
    PutLe(b, 0x1C, uint64_t(0x28 + all.size()), 4);
    PutLe(b, 0x20, uint64_t(b.size() - 0x18), 4);
    b.replace(0x40, all.size(), all);
    protect(b, 0x28, sectors);
    return b;
}

QByteArray TreeImage()
{
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/ntfs/tree.img.qz"));
    // Returns an empty array when the fixture cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return qUncompress(file.readAll());
}

qsizetype RecordOffset(const QByteArray &image, uint32_t record)
{
    // Reads sectors per cluster at byte 13 and the MFT cluster at 48, assuming 512-byte sectors
    // and 1024-byte records. With 8 sectors per cluster and cluster 4, record R is at 16384 +
    // R*1024.
    const auto spc = uint8_t(image[13]);
    uint64_t cluster = 0;
    for (int i = 0; i < 8; ++i)
        cluster |= uint64_t(uint8_t(image[48 + i])) << (8 * i);
    return qsizetype(cluster * spc * 512 + uint64_t(record) * 1024);
}

void ScanImage(NTFileSys &scanner, const QByteArray &image)
{
    // The image is served before the scan so the scanner's sector reads see it; the range counts
    // 512-byte sectors.
    ServeVolume(image);
    scanner.SetRange(0, uint64_t(image.size()) / 512);
    scanner.m_nDrive = kTestDrive;
    scanner.Scan(0);
}

QByteArray ReadBackFile(NTFileSys &scanner, const DosDir &found)
{
    DosDir entry = found;
    uint32_t tableBytes = 0;
    uint64_t clusters = 0;
    std::vector<MftRun> plain;
    std::vector<CompressedRun> compressed;
    uint8_t copy[1024] = {};
    if (!scanner.GetDataRuns(entry, tableBytes, clusters, copy, plain, compressed)) {
        // A failure with no run table gives empty. Otherwise the data was resident and is in copy,
        // cut to nSize capped at 1024: an nSize of 5 gives 5 bytes.
        if (tableBytes == 0)
            return {};
        return QByteArray(reinterpret_cast<const char *>(copy), qsizetype(std::min<uint64_t>(found.nSize, 1024)));
    }
    QByteArray out;
    // Extents are read in whole sectors and sparse ones stay zero; the result is trimmed to nSize,
    // so 12 sectors (6144 bytes) for a 6000-byte file give 6000.
    for (const RunExtent &e : PlaceRuns(plain, scanner.m_nSectorsPerCluster)) {
        QByteArray part(qsizetype(e.sectors * 512), '\0');
        // Any failed sector read makes the whole result empty.
        if (!e.sparse && !scanner.ReadSectors(uint64_t(e.firstSector), part.data(), uint32_t(part.size())))
            return {};
        out += part;
    }
    return out.left(qsizetype(found.nSize));
}
