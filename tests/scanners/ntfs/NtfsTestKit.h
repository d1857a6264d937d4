#pragma once

// Helpers of the NTFS scanner tests: hand-built FILE records, index entries and INDX blocks, the
// committed test image, and reading found files back through the scanner's data operations.

#include "common/DiskImageKit.h"
#include "common/ScanTestKit.h"

#include "scanners/ntfs/NTFileSys.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// A FILE record built attribute by attribute ("FILE0", update sequence at 0x30, first attribute at
// 0x38), its own number 0 unless number() gives another. finish() ends it with 0xFF and stores the
// last two bytes of both sectors in the update sequence, writing the sequence number in their
// place, as a disk holds it.
class RecordBuilder
{
public:
    explicit RecordBuilder(uint16_t flags = 1);

    // The record's own number (0x2C): a record is read as record R only when it says R.
    RecordBuilder &number(uint32_t record);

    RecordBuilder &standardInformation(uint32_t fileAttributes, uint64_t created = 0, uint64_t modified = 0);
    RecordBuilder &fileName(uint32_t parent, const QString &name, uint8_t nameSpace, uint32_t flags = 0);
    RecordBuilder &attributeList(const QList<QPair<uint8_t, uint32_t>> &entries);
    RecordBuilder &residentData(const QByteArray &content);
    RecordBuilder &runData(const QByteArray &runs, uint64_t size, uint16_t flags = 0, uint16_t compressionUnit = 0);
    RecordBuilder &indexRoot(const QByteArray &entries);
    RecordBuilder &indexAllocation(const QByteArray &runs);
    RecordBuilder &raw(const QByteArray &attribute);
    QByteArray finish();

    // Offset of the attribute added last.
    int lastAttribute() const { return m_last; }

private:
    QByteArray m_bytes;
    int m_at = 0x38;
    int m_last = 0;
};

// One index entry holding a $FILE_NAME copy; end() is the closing entry.
QByteArray IndexEntryBytes(uint32_t record, uint32_t parent, const QString &name, uint8_t nameSpace,
                           uint64_t size, bool folder);
QByteArray IndexEndEntry();
// An INDX block of `sectors` sectors holding `entries` (then the end entry), protected by its
// update sequence like a FILE record.
QByteArray IndexBlock(const QByteArray &entries, int sectors = 8);

// The committed test image (tests/fixtures/ntfs/tree.img.qz), uncompressed.
QByteArray TreeImage();
// Byte offset of record R in an image whose MFT is one run from the boot sector's MFT cluster.
qsizetype RecordOffset(const QByteArray &image, uint32_t record);

// Runs a whole scan of `image` served as volume kTestDrive.
void ScanImage(NTFileSys &scanner, const QByteArray &image);

// The bytes of a found file, through GetDataRuns (plain or resident); empty when it cannot be read.
QByteArray ReadBackFile(NTFileSys &scanner, const DosDir &entry);
