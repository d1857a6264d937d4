/*
 * Checks the scan-info file writer and reader against byte layouts built by hand in the test. Each
 * case builds a source drive entry and scanner state and encodes a header, source record, optional
 * scanner block, entry count and entry records into an in-memory buffer. It then decodes them in
 * the order the reader needs: header, source record, block, count and entries. Other cases corrupt
 * chosen bytes to see where reading stops, and check the file-level header test, save-path naming,
 * bounded date length and date text.
 */
#include <QtTest>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/PartitionTable.h"
#include "resume/ScanInfoFile.h"

namespace {

// Little-endian bytes put together by hand, to hold the writer's output against.
class Bytes
{
public:
    // Every multi-byte writer below goes through le, so widths of 2, 4 and 8 all come out low byte
    // first.
    Bytes &u8(uint8_t v) { return raw(&v, 1); }
    Bytes &u16(uint16_t v) { return le(v, 2); }
    Bytes &u32(uint32_t v) { return le(v, 4); }
    Bytes &u64(uint64_t v) { return le(v, 8); }
    // Used for reserved or unheld fields, so the expected bytes keep the same offsets as the
    // writer's output.
    Bytes &zeros(size_t n)
    {
        m_bytes.append(qsizetype(n), '\0');
        return *this;
    }
    Bytes &raw(const void *p, size_t n)
    {
        m_bytes.append(static_cast<const char *>(p), qsizetype(n));
        return *this;
    }
    Bytes &raw(const QByteArray &b)
    {
        m_bytes.append(b);
        return *this;
    }
    // Writes each UTF-16 unit as two little-endian bytes with no terminator; the name-size fields
    // written next to it carry the length.
    Bytes &utf16(const QString &text)
    {
        for (QChar c : text)
            u16(c.unicode());
        return *this;
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    // Takes byte i from bits 8*i upward, e.g. 0x8020 at width 2 gives 0x20 then 0x80.
    Bytes &le(uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            m_bytes.append(char(v >> (8 * i)));
        return *this;
    }
    QByteArray m_bytes;
};

// Overwrites width bytes in place, low byte first; the caller must keep at + width within the
// array, because nothing here grows it.
void PutAt(QByteArray &bytes, qsizetype at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

// The 160-byte header as the format fixes it.
QByteArray ExpectedHeader(const QString &date)
{
    // Starts all-zero so the 25-byte tag keeps a zero at byte 25, and the gaps before byte 32 and
    // after the maker text stay zero; the UTF-16 date from byte 96 uses 46 bytes for a
    // 23-character date.
    QByteArray header(160, '\0');
    std::memcpy(header.data(), "dromletphoto_scaninfofile", 25);
    std::memcpy(header.data() + 32, "Quarvel Dromlet Photo Recovery Scans", 36);
    for (qsizetype i = 0; i < date.size(); ++i)
        PutAt(header, 96 + 2 * i, date.at(i).unicode(), 2);
    return header;
}

// Hands the entry to FreeDriveEntry when the test function returns, including the early return
// taken by a failed QCOMPARE.
struct DriveOwner
{
    DriveEntry *entry = nullptr;
    ~DriveOwner() { FreeDriveEntry(entry); }
};

// A source of the given kind: a volume of FAT, exFAT or NTFS from sector 2048, or a disk.
DriveEntry *MakeSource(uint8_t kind, uint8_t family, uint8_t partitionType = PartitionTypeCode::None)
{
    auto *entry = new DriveEntry;
    entry->Kind = kind;
    SetFieldText(entry->Path, QStringLiteral("/media/sources/card.img"));
    // Byte counts, not character counts: the 23-character path takes 46 bytes and the 11-character
    // name takes 22, and the hand-built record expects these values at 946 and 950.
    entry->PathBytes = 2 * 23;
    SetFieldText(entry->Name, QStringLiteral("Camera card"));
    entry->NameBytes = 2 * 11;
    SetFieldText(entry->SizeText, sizeof entry->SizeText, "7.45 GB");
    // The four disk kinds get a disk detail with an identity; every other kind gets a volume
    // detail that starts at sector 2048 and spans 65536 sectors.
    if (kind == FixedDisk || kind == RemovableDisk || kind == FixedDiskImage || kind == RemovableDiskImage) {
        DiskDetail *disk = AttachDiskDetail(entry);
        disk->TotalSectors = 15'625'000;
        disk->BytesPerSector = 512;
        disk->Identity = new DiskIdentity;
        std::strcpy(disk->Identity->Model, "WDC WD10EZEX");
        std::strcpy(disk->Identity->Serial, "WD-WCC6Y1234567");
    } else {
        VolumeDetail *volume = AttachVolumeDetail(entry);
        volume->StartSector = 2048;
        volume->TotalSectors = 65536;
        volume->EndSector = 2048 + 65536;
        volume->TotalBytes = 65536ull * 512;
        volume->FsFamily = family;
        volume->PartitionType = partitionType;
        volume->IoDrive = 0x81;
    }
    return entry;
}

// Fields come from the id, so records stay distinct and predictable: id 3 gives start 43 and size
// 3000, while a folder always has size 0.
DosDir MakeEntry(uint64_t id, uint64_t parent, uint8_t attributes, char16_t *name)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = attributes;
    d.nStart = 40 + id;
    d.nSize = attributes == FatAttribute::Folder ? 0 : 1000 * id;
    d.dwModifyDate = 0x5A21;
    d.dwCreateDate = 0x5A20;
    d.dwModifyTime = 0x7C00;
    d.dwCreateTime = 0x7B00;
    d.bDeleted = 1;
    d.bSignatureFound = 0;
    d.bCategory = 2;
    d.bCameraMovieKind = 4;
    d.bCameraMovie = 1;
    d.nEmbedded1Offset = 0x1234;
    d.dwEmbedded1Length = 0x400;
    d.pName = name;
    return d;
}

// The 83-byte record the format fixes for an entry.
QByteArray ExpectedRecord(const DosDir &d, bool fileSystem)
{
    Bytes b;
    b.u64(d.nStart).u64(d.nSize).u64(d.nEmbedded1Offset).u64(d.nEmbedded2Offset);
    b.u32(d.dwEmbedded1Length).u32(d.dwEmbedded2Length);
    // A raw scan stores no times, so the 16 bytes of dates and times are zero.
    if (fileSystem)
        b.u32(d.dwModifyDate).u32(d.dwCreateDate).u32(d.dwModifyTime).u32(d.dwCreateTime);
    else
        b.zeros(16);
    // The constant 3 stands where the reader fills bMarkNormal, which the round trip expects to
    // read back as 3.
    b.u64(d.nParentId).u64(d.nId).u8(3).u8(d.bAttributes);
    // Category is kept only for raw scans; deleted and signature flags only for file-system scans,
    // so each kind of scan zeroes the other's fields.
    b.u8(fileSystem ? 0 : d.bCategory);
    b.u8(fileSystem ? d.bDeleted : 0).u8(fileSystem ? d.bSignatureFound : 0);
    b.u8(d.bCameraMovieKind).u8(d.bCameraMovie).zeros(4);
    return b.bytes();
}

// Calls the encoder in the order the file lays out and flushes before returning, so that all
// output has reached the byte array; the range field is written only when ScanStateHasRangeSectors
// says the source kind has one.
QByteArray Encode(const DriveEntry *source, const ScannerState &state, const QList<DosDir> &entries,
                  bool fileSystem, uint32_t count)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    ScanInfoEncoder encoder(buffer);
    encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
    const SavedDriveInfo drive = SavedDriveInfo::FromDrive(source);
    encoder.WriteDriveInfo(drive);
    encoder.WriteScannerState(state, ScanStateHasRangeSectors(source->Kind));
    encoder.WriteEntryCount(count);
    for (const DosDir &d : entries)
        encoder.WriteEntry(d, fileSystem);
    encoder.Flush();
    return out;
}

// Each result starts as Damaged, so a step that Decode never reached reads the same as one that
// failed.
struct Decoded
{
    ScanInfoReader::Result header = ScanInfoReader::Result::Damaged;
    ScanInfoReader::Result drive = ScanInfoReader::Result::Damaged;
    ScanInfoReader::Result block = ScanInfoReader::Result::Damaged;
    QString date;
    SavedDriveInfo driveInfo;
    ScannerState state;
    uint32_t count = 0;
    QList<SavedEntry> entries;
};

// Stops at the first part that is not Ok, leaving later fields at their defaults.
Decoded Decode(QByteArray bytes)
{
    Decoded d;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);
    if ((d.header = reader.ReadHeader(d.date)) != ScanInfoReader::Result::Ok)
        return d;
    if ((d.drive = reader.ReadDriveInfo(d.driveInfo)) != ScanInfoReader::Result::Ok)
        return d;
    if ((d.block = reader.ReadScannerState(d.driveInfo, d.state)) != ScanInfoReader::Result::Ok)
        return d;
    d.count = reader.ReadEntryCount();
    SavedEntry entry;
    // The stated count is only an upper bound: the loop also ends at the first entry ReadEntry
    // rejects, so a damaged list keeps the entries before the damage.
    for (uint32_t i = 0; i < d.count && reader.ReadEntry(entry); ++i)
        d.entries.append(entry);
    return d;
}

// Not const, because pName takes a writable char16_t pointer.
char16_t g_photoName[] = u"IMG_0001.JPG";
char16_t g_folderName[] = u"DCIM";

// A FAT scanner's state on a 65536-sector volume: 2 sectors of FAT.
ScannerState FatState(uint64_t range)
{
    // The 1024-byte table is SectorsPerFat (2) times 512 bytes.
    ScannerState s;
    s.Kind = ScanStateKind::Fat;
    s.Fat.RangeSectors = range;
    s.Fat.SectorsPerFat = 2;
    s.Fat.FatKind = 16;
    s.Fat.FatState = 0;
    s.Fat.ClusterCount = 200;
    s.Fat.Fat = QByteArray(1024, '\x5A');
    s.Fat.SectorsPerCluster = 4;
    s.Fat.RootDirSectors = 32;
    s.Fat.ReservedSectors = 1;
    return s;
}

ScannerState NtfsState(uint64_t range)
{
    ScannerState s;
    s.Kind = ScanStateKind::Ntfs;
    s.Ntfs.RangeSectors = range;
    s.Ntfs.SectorsPerCluster = 8;
    s.Ntfs.MftStart = 0x8020;
    s.Ntfs.MftMirrorStart = 16;
    // The second field of each run is what the reader returns as Offset, e.g. Runs[1].Offset reads
    // back as 0xFFF0.
    s.Ntfs.Runs = {{64, 0x2004, 2, 'S'}, {16, 0xFFF0, 2, 'M'}};
    return s;
}

ScannerState ExFatState(uint64_t range, uint8_t fatState)
{
    ScannerState s;
    s.Kind = ScanStateKind::ExFat;
    s.ExFat.RangeSectors = range;
    s.ExFat.SectorsPerCluster = 8;
    s.ExFat.ClusterMapLength = 8000;
    s.ExFat.PartitionType = PartitionTypeCode::Ntfs;
    s.ExFat.FatState = fatState;
    s.ExFat.FatLength = 2;
    s.ExFat.RootCluster = 4;
    s.ExFat.FatOffset = 128;
    s.ExFat.ClusterCount = 8000;
    s.ExFat.Fat = QByteArray(1024, '\x11');
    return s;
}

} // namespace

class TestScanInfoFile : public QObject
{
    Q_OBJECT

private slots:
    void writerMatchesHandBuiltFile_data();
    void writerMatchesHandBuiltFile();
    void unheldTablesAreWrittenAsZeros();
    void entryTexts_data();
    void entryTexts();
    void headerCheck_data();
    void headerCheck();
    void mutations_data();
    void mutations();
    void savedDriveRebuildsEntry();
    void savePath_data();
    void savePath();
    void strSize32_data();
    void strSize32();
    void dateText();
};

void TestScanInfoFile::writerMatchesHandBuiltFile_data()
{
    // One row per source kind and scan type; the encoded file must match the hand-built bytes
    // exactly and then read back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("partitionType");
    QTest::addColumn<int>("stateKind");
    QTest::addColumn<int>("exfatState");
    QTest::addColumn<int>("countOffset"); // where the entry count stands; -1: after the block

    // The volume record's codes; an image volume may keep its table's type id (6 FAT16, 7 NTFS or exFAT).
    const int noFamily = FsFamilyCode::None, fat = FsFamilyCode::Fat, exfat = FsFamilyCode::ExFat,
              ntfs = FsFamilyCode::Ntfs;
    const int noType = PartitionTypeCode::None, fatType = PartitionTypeCode::Fat,
              ntfsType = PartitionTypeCode::Ntfs, fat16Id = MbrType::Fat16, ntfsId = MbrType::Ntfs;
    // A raw scan of a disk holds no block: the count follows the source record at 1921.
    QTest::newRow("raw scan of a disk image")
        << int(FixedDiskImage) << noFamily << noType << int(ScanStateKind::None) << 0 << 1921;
    QTest::newRow("raw scan of a removable disk")
        << int(RemovableDisk) << noFamily << noType << int(ScanStateKind::None) << 0 << 1921;
    // A live FAT volume has no range count; the same volume's image has it.
    QTest::newRow("FAT live volume") << int(Volume) << fat << fat16Id << int(ScanStateKind::Fat) << 0
                                     << 1921 + 1044;
    QTest::newRow("FAT volume image")
        << int(VolumeImage) << fat << fat16Id << int(ScanStateKind::Fat) << 0 << 1921 + 8 + 1044;
    // -1 skips the count-offset check; the whole file is still compared byte for byte.
    QTest::newRow("FAT by partition type 4")
        << int(ImageVolume) << noFamily << fatType << int(ScanStateKind::Fat) << 0 << -1;
    QTest::newRow("FAT on an optical drive")
        << int(OpticalDrive) << fat << fatType << int(ScanStateKind::Fat) << 0 << 1921 + 1044;
    // An exFAT block always has the 8-byte range, then 26 bytes of fields, the 1024-byte table
    // unless the state is 2, and one closing byte.
    QTest::newRow("exFAT with a FAT copy")
        << int(VolumeImage) << exfat << ntfsId << int(ScanStateKind::ExFat) << 0 << 1921 + 8 + 26 + 1024 + 1;
    QTest::newRow("exFAT without a usable FAT")
        << int(VolumeImage) << exfat << ntfsId << int(ScanStateKind::ExFat) << 2 << 1921 + 8 + 26 + 1;
    // The NTFS block has 35 bytes of fields, 14 bytes for each of the two runs (28) and a closing
    // byte, plus 8 for the range on an image.
    QTest::newRow("NTFS inside a disk image")
        << int(ImageVolume) << ntfs << ntfsType << int(ScanStateKind::Ntfs) << 0 << 1921 + 8 + 35 + 28 + 1;
    // The family names the file system even where a partition table left type 4.
    QTest::newRow("NTFS with type 4")
        << int(Volume) << ntfs << fatType << int(ScanStateKind::Ntfs) << 0 << 1921 + 35 + 28 + 1;
    QTest::newRow("volume of no known file system")
        << int(Volume) << 0 << 0x83 << int(ScanStateKind::None) << 0 << 1921;
}

void TestScanInfoFile::writerMatchesHandBuiltFile()
{
    QFETCH(int, kind);
    QFETCH(int, family);
    QFETCH(int, partitionType);
    QFETCH(int, stateKind);
    QFETCH(int, exfatState);
    QFETCH(int, countOffset);

    // The field widths are uint8_t, so the int columns are narrowed back before building the
    // source.
    DriveOwner source{MakeSource(uint8_t(kind), uint8_t(family), uint8_t(partitionType))};
    const SavedDriveInfo drive = SavedDriveInfo::FromDrive(source.entry);
    QCOMPARE(int(ScanStateKindOf(drive)), stateKind);
    // Only these two kinds carry the range; the same rule decides the Fat and Ntfs branches below.
    const bool withRange = kind == VolumeImage || kind == ImageVolume;
    const uint64_t range = 65536;

    ScannerState state;
    switch (ScanStateKind(stateKind)) {
    case ScanStateKind::Fat:
        state = FatState(range);
        break;
    case ScanStateKind::ExFat:
        state = ExFatState(range, uint8_t(exfatState));
        break;
    case ScanStateKind::Ntfs:
        state = NtfsState(range);
        break;
    case ScanStateKind::None:
        break;
    }
    // A source with no scanner state counts as a raw scan, which changes the record layout and
    // adds the date text.
    const bool fileSystem = state.Kind != ScanStateKind::None;
    char dateText[] = "20261213045647";
    DosDir folder = MakeEntry(2, 1, FatAttribute::Folder, g_folderName);
    DosDir photo = MakeEntry(3, 2, FatAttribute::Archive, g_photoName);
    // Only a raw-scan entry gets a date text; file-system entries have their date size written as
    // zero.
    if (!fileSystem)
        photo.pDateText = dateText;
    const QByteArray written = Encode(source.entry, state, {folder, photo}, fileSystem, 2);

    // The file, put together from the format's tables.
    Bytes expected;
    expected.raw(ExpectedHeader(QStringLiteral("2026/12/13 Sun 04:56:47")));
    // The source record is a fixed 1761 bytes, zero wherever the source leaves a field unset.
    QByteArray driveBytes(1761, '\0');
    driveBytes[5] = char(kind);
    for (int i = 0; i < 23; ++i)
        PutAt(driveBytes, 10 + 2 * i, QStringLiteral("/media/sources/card.img").at(i).unicode(), 2);
    for (int i = 0; i < 11; ++i)
        PutAt(driveBytes, 530 + 2 * i, QStringLiteral("Camera card").at(i).unicode(), 2);
    std::memcpy(driveBytes.data() + 914, "7.45 GB", 7);
    PutAt(driveBytes, 946, 46, 4);
    PutAt(driveBytes, 950, 22, 4);
    // The volume kinds fill the volume part of the record from 1295; disk kinds fill the disk part
    // from 958 and the identity texts.
    if (kind == Volume || kind == OpticalDrive || kind == VolumeImage || kind == ImageVolume) {
        PutAt(driveBytes, 1295 + 203, 65536ull * 512, 8);
        driveBytes[1295 + 276] = char(0x81);
        PutAt(driveBytes, 1295 + 277, 2048, 8);
        PutAt(driveBytes, 1295 + 285, 65536, 8);
        PutAt(driveBytes, 1295 + 293, 2048 + 65536, 8);
        driveBytes[1295 + 301] = char(partitionType);
        driveBytes[1295 + 302] = char(family);
    } else {
        PutAt(driveBytes, 958 + 1, 15'625'000, 8);
        PutAt(driveBytes, 958 + 9, 512, 4);
        std::memcpy(driveBytes.data() + 1699, "WDC WD10EZEX", 12);
        std::memcpy(driveBytes.data() + 1740, "WD-WCC6Y1234567", 15);
    }
    expected.raw(driveBytes);
    switch (state.Kind) {
    case ScanStateKind::Fat:
        if (withRange)
            expected.u64(range);
        // Fields in the block's order: sectors per FAT, FAT kind, state, cluster count, the table,
        // cluster size, root-directory sectors, reserved sectors, and a closing zero byte.
        expected.u32(2).u8(16).u8(0).u32(200).raw(QByteArray(1024, '\x5A')).u8(4).u32(32).u32(1).u8(0);
        break;
    case ScanStateKind::ExFat:
        // The exFAT range is written whatever the source kind, unlike the FAT and NTFS blocks.
        expected.u64(range).u32(8).u32(8000).u8(7).u8(uint8_t(exfatState)).u32(2).u32(4).u32(128).u32(8000);
        // State 2 stands for a scanner without a usable FAT, so no table bytes are written and the
        // block is 1024 bytes shorter.
        if (exfatState != 2)
            expected.raw(QByteArray(1024, '\x11'));
        expected.u8(0);
        break;
    case ScanStateKind::Ntfs:
        if (withRange)
            expected.u64(range);
        // The second u16 holds the low 16 bits of the MFT start, which is written in full after
        // it; 28 is the run bytes, 2 runs of 14.
        expected.u16(8).u16(0x8020).u64(0x8020).u64(16).u32(2).u32(28).u16(0).u32(0).u8(1);
        expected.u32(0).u32(64).u32(0x2004).u8(2).u8('S');
        expected.u32(0).u32(16).u32(0xFFF0).u8(2).u8('M');
        expected.u8(0);
        break;
    case ScanStateKind::None:
        break;
    }
    // Checked before the count is appended, so the block length is proven apart from the entries.
    if (countOffset >= 0)
        QCOMPARE(expected.bytes().size(), countOffset);
    expected.u32(2);
    // The folder record is followed by an 8-byte name and a zero date size, which makes 83+4+8+4 =
    // 99 bytes.
    expected.raw(ExpectedRecord(folder, fileSystem)).u32(8).utf16(QStringLiteral("DCIM")).u32(0);
    expected.raw(ExpectedRecord(photo, fileSystem)).u32(24).utf16(QStringLiteral("IMG_0001.JPG"));
    // The raw-scan date size of 15 counts the 14 digits and the closing zero, taken from the
    // string literal.
    if (fileSystem)
        expected.u32(0);
    else
        expected.u32(15).raw("20261213045647", 15);
    // Compared as hex so that a mismatch shows which byte differs.
    QCOMPARE(written.toHex(), expected.bytes().toHex());

    // Read back: every field the writer stored.
    const Decoded back = Decode(written);
    // An Ok block means the header and source record were read as well, since Decode stops at the
    // first failure.
    QCOMPARE(back.block, ScanInfoReader::Result::Ok);
    QCOMPARE(back.date, QStringLiteral("2026/12/13 Sun 04:56:47"));
    QCOMPARE(back.driveInfo.displayName(), QStringLiteral("Camera card"));
    QCOMPARE(back.driveInfo.path(), QStringLiteral("/media/sources/card.img"));
    QCOMPARE(int(back.state.Kind), stateKind);
    if (state.Kind == ScanStateKind::Fat) {
        QCOMPARE(back.state.Fat.Fat, state.Fat.Fat);
        QCOMPARE(back.state.Fat.SectorsPerCluster, uint8_t(4));
        // A live volume stores no range, so it reads back as 0.
        QCOMPARE(back.state.Fat.RangeSectors, withRange ? range : 0);
    }
    // A state-2 block holds no table, so the reader returns an empty one.
    if (state.Kind == ScanStateKind::ExFat)
        QCOMPARE(back.state.ExFat.Fat, exfatState == 2 ? QByteArray() : state.ExFat.Fat);
    if (state.Kind == ScanStateKind::Ntfs) {
        QCOMPARE(back.state.Ntfs.Runs.size(), size_t(2));
        QCOMPARE(back.state.Ntfs.Runs[1].Offset, 0xFFF0u);
        QCOMPARE(back.state.Ntfs.MftStart, 0x8020ull);
    }
    QCOMPARE(back.count, 2u);
    QCOMPARE(back.entries.size(), 2);
    const SavedEntry &p = back.entries[1];
    QCOMPARE(p.Name, QStringLiteral("IMG_0001.JPG"));
    QCOMPARE(p.Record.nId, 3ull);
    QCOMPARE(p.Record.nParentId, 2ull);
    QCOMPARE(p.Record.nSize, 3000ull);
    QCOMPARE(p.Record.bAttributes, FatAttribute::Archive);
    QCOMPARE(p.Record.bMarkNormal, uint8_t(3));
    QCOMPARE(p.Record.bCameraMovieKind, uint8_t(4));
    // The raw scan zeroed the times on writing, so 0 comes back instead of 0x5A21.
    QCOMPARE(p.Record.dwModifyDate, fileSystem ? 0x5A21u : 0u);
    QCOMPARE(p.Record.bDeleted, uint8_t(fileSystem ? 1 : 0));
    QCOMPARE(p.Record.bCategory, uint8_t(fileSystem ? 0 : 2));
    QCOMPARE(p.DateText, fileSystem ? QByteArray() : QByteArray("20261213045647"));
}

void TestScanInfoFile::unheldTablesAreWrittenAsZeros()
{
    // A scanner that holds no FAT (or a shorter exFAT copy) still writes the table's full length,
    // so the entries after it are read in step.
    DriveOwner fatSource{MakeSource(Volume, FsFamilyCode::Fat)};
    ScannerState fat = FatState(0);
    // Empty table, yet SectorsPerFat is still 2, so the writer must pad to 1024 bytes or the entry
    // after it would be read out of step.
    fat.Fat.Fat.clear();
    char16_t name[] = u"A.JPG";
    const Decoded fatBack =
        Decode(Encode(fatSource.entry, fat, {MakeEntry(9, 1, FatAttribute::Archive, name)}, true, 1));
    QCOMPARE(fatBack.state.Fat.Fat, QByteArray(1024, '\0'));
    QCOMPARE(fatBack.entries.size(), 1);
    QCOMPARE(fatBack.entries[0].Name, QStringLiteral("A.JPG"));

    DriveOwner exfatSource{MakeSource(VolumeImage, FsFamilyCode::ExFat)};
    ScannerState exfat = ExFatState(65536, 0);
    exfat.ExFat.Fat = QByteArray(700, '\x22');
    const Decoded exBack =
        Decode(Encode(exfatSource.entry, exfat, {MakeEntry(9, 1, FatAttribute::Archive, name)}, true, 1));
    // 700 held bytes plus 324 zeros fill the 1024 bytes that FatLength 2 gives.
    QCOMPARE(exBack.state.ExFat.Fat, QByteArray(700, '\x22') + QByteArray(324, '\0'));
    QCOMPARE(exBack.entries.size(), 1);
}

void TestScanInfoFile::entryTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<uint32_t>("nameBytes");
    QTest::addColumn<uint32_t>("dateBytes");
    QTest::addColumn<QString>("nameBack");
    QTest::addColumn<QByteArray>("dateBack");

    QTest::newRow("no name, no date") << QString() << QByteArray() << 0u << 0u << QString() << QByteArray();
    // 14 digits plus the closing zero give a date size of 15; the name "x.mp4" is 5 units, or 10
    // bytes.
    QTest::newRow("date with its zero") << QStringLiteral("x.mp4") << QByteArray("20260101120000") << 10u
                                        << 15u << QStringLiteral("x.mp4") << QByteArray("20260101120000");
    // Over 255 units the name is cut; over 31 characters the date keeps its first 32 bytes.
    QTest::newRow("long name") << QString(300, QChar(u'n')) << QByteArray() << 510u << 0u
                               << QString(255, QChar(u'n')) << QByteArray();
    // With no zero in its first 32 bytes the date is stored as exactly 32 bytes and reads back cut
    // to them.
    QTest::newRow("date without a zero in 32 bytes") << QStringLiteral("y") << QByteArray(40, '7') << 2u
                                                     << 32u << QStringLiteral("y") << QByteArray(32, '7');
    // 13 UTF-16 units, 26 bytes; characters outside Latin-1 must survive the round trip.
    QTest::newRow("non-Latin name") << QStringLiteral("Ürlaub 写真.jpg") << QByteArray() << 26u << 0u
                                    << QStringLiteral("Ürlaub 写真.jpg") << QByteArray();
}

void TestScanInfoFile::entryTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, date);
    QFETCH(uint32_t, nameBytes);
    QFETCH(uint32_t, dateBytes);
    QFETCH(QString, nameBack);
    QFETCH(QByteArray, dateBack);

    DriveOwner source{MakeSource(FixedDiskImage, FsFamilyCode::None)};
    // Copies the units into a zero-ended buffer that lives until the encode is done, since the
    // entry keeps only a pointer.
    std::vector<char16_t> nameUnits(size_t(name.size()) + 1, 0);
    std::memcpy(nameUnits.data(), name.utf16(), size_t(name.size()) * 2);
    QByteArray dateCopy = date;
    // An empty name is passed as a null pointer, which must write a zero name size.
    DosDir d = MakeEntry(7, 1, FatAttribute::Archive, name.isEmpty() ? nullptr : nameUnits.data());
    d.pDateText = date.isEmpty() ? nullptr : dateCopy.constData();
    const QByteArray file = Encode(source.entry, {}, {d}, false, 1);

    // A raw scan of a disk image has no block, so the first entry's name size stands after the
    // 1921-byte prefix, the 4-byte count and the 83-byte record.
    const qsizetype at = 1921 + 4 + 83;
    QCOMPARE(qFromLittleEndian<uint32_t>(file.constData() + at), nameBytes);
    QCOMPARE(qFromLittleEndian<uint32_t>(file.constData() + at + 4 + nameBytes), dateBytes);
    // The file must end right after the date, so no padding follows the texts.
    QCOMPARE(file.size(), at + 4 + qsizetype(nameBytes) + 4 + qsizetype(dateBytes));

    const Decoded back = Decode(file);
    QCOMPARE(back.entries.size(), 1);
    QCOMPARE(back.entries[0].Name, nameBack);
    QCOMPARE(back.entries[0].DateText, dateBack);
}

void TestScanInfoFile::headerCheck_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("expected");

    QTest::newRow("whole file") << "whole" << int(ScanInfoCheck::Ok);
    QTest::newRow("header and source only") << "header+drive" << int(ScanInfoCheck::Ok);
    // Byte 27 lies past the tag's closing zero at 25, so changing it must not matter.
    QTest::newRow("bytes after the tag's zero differ") << "tag-tail" << int(ScanInfoCheck::Ok);
    // A zero at 24 shortens the tag by one character, which no longer matches.
    QTest::newRow("tag of 24 characters") << "tag-24" << int(ScanInfoCheck::NotScanInfo);
    QTest::newRow("other maker's text") << "maker" << int(ScanInfoCheck::NotScanInfo);
    QTest::newRow("empty file") << "empty" << int(ScanInfoCheck::NotScanInfo);
    // Cutting at 120 ends the file inside the date, which runs from 96 to 142.
    QTest::newRow("header cut in the date") << "cut-date" << int(ScanInfoCheck::Damaged);
    QTest::newRow("source record cut") << "cut-drive" << int(ScanInfoCheck::Damaged);
    QTest::newRow("missing file") << "missing" << int(ScanInfoCheck::CannotOpen);
    QTest::newRow("a folder") << "folder" << int(ScanInfoCheck::CannotOpen);
    // The check must report CannotOpen and return for a FIFO with no writer rather than wait on
    // it.
    QTest::newRow("a FIFO is not opened") << "fifo" << int(ScanInfoCheck::CannotOpen);
    QTest::newRow("unreadable file") << "unreadable" << int(ScanInfoCheck::CannotOpen);
}

void TestScanInfoFile::headerCheck()
{
    QFETCH(QString, fixture);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DriveOwner source{MakeSource(VolumeImage, FsFamilyCode::Fat)};
    // A FAT volume image with no entries and a count of 0; each fixture below changes or cuts
    // these bytes.
    QByteArray bytes = Encode(source.entry, FatState(65536), {}, true, 0);
    const QString path = dir.filePath(QStringLiteral("scan.DAT"));
    // 1921 is the header and source record alone; the Ok result shows the check reads no further.
    if (fixture == "header+drive")
        bytes.truncate(1921);
    else if (fixture == "tag-tail")
        bytes[27] = 'x';
    else if (fixture == "tag-24")
        bytes[24] = '\0';
    else if (fixture == "maker")
        bytes[40] = 'q';
    else if (fixture == "empty")
        bytes.clear();
    else if (fixture == "cut-date")
        bytes.truncate(120);
    else if (fixture == "cut-drive")
        bytes.truncate(1900);
    if (fixture == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("scan.DAT")));
    } else if (fixture == "fifo") {
        // mkfifo is POSIX; the test depends on it and on the geteuid call below.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (fixture != "missing") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (fixture == "unreadable") {
            // The permission change cannot stop root from reading, so the case would not test
            // anything.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            // Only owner write remains, so opening to read fails.
            QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        }
    }

    QString date, name;
    // Date and name are compared only for Ok results.
    QCOMPARE(int(CheckScanInfoFile(path, &date, &name)), expected);
    if (expected == int(ScanInfoCheck::Ok)) {
        QCOMPARE(date, QStringLiteral("2026/12/13 Sun 04:56:47"));
        QCOMPARE(name, QStringLiteral("Camera card"));
    }
}

void TestScanInfoFile::mutations_data()
{
    // A damaged block refuses the file; a damaged entry list ends where the damage starts and keeps
    // what came before.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("offset"); // from the start of the block (or of the first entry when < 0: ~offset)
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("truncateAt"); // -1: keep the length
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("entries");

    const int ok = int(ScanInfoReader::Result::Ok);
    const int damaged = int(ScanInfoReader::Result::Damaged);
    const int fatImage = int(VolumeImage);
    const auto u32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        PutAt(b, 0, v, 4);
        return b;
    };
    const auto u64 = [](uint64_t v) {
        QByteArray b(8, '\0');
        PutAt(b, 0, v, 8);
        return b;
    };
    // FAT image block: range 0, spf 8, kind 12, state 13, clusters 14, table 18 (1024), spc 1042,
    // root 1043, reserved 1047, no-boot 1051; entries from 1052 + 4.
    QTest::newRow("untouched") << fatImage << 2 << 0 << QByteArray() << -1 << ok << 3;
    // The range must not be 0 for an image.
    QTest::newRow("FAT range 0") << fatImage << 2 << 0 << u64(0) << -1 << damaged << 0;
    // 70000 sectors of FAT exceed the 65536-sector volume.
    QTest::newRow("FAT longer than the volume") << fatImage << 2 << 8 << u32(70000) << -1 << damaged << 0;
    QTest::newRow("FAT of 2^32-1 sectors") << fatImage << 2 << 8 << u32(0xFFFFFFFF) << -1 << damaged << 0;
    // 60000 sectors fit the volume, but a table of 60000 × 512 bytes runs far past the end of the
    // file.
    QTest::newRow("FAT past the file's end") << fatImage << 2 << 8 << u32(60000) << -1 << damaged << 0;
    QTest::newRow("FAT state 7") << fatImage << 2 << 13 << QByteArray("\x07", 1) << -1 << damaged << 0;
    QTest::newRow("cluster size 0") << fatImage << 2 << 1042 << QByteArray("\x00", 1) << -1 << damaged << 0;
    QTest::newRow("cluster size 3") << fatImage << 2 << 1042 << QByteArray("\x03", 1) << -1 << damaged << 0;
    QTest::newRow("cluster count beyond the volume")
        << fatImage << 2 << 14 << u32(1u << 30) << -1 << damaged << 0;
    // 600 bytes into the block falls inside the 1024-byte table.
    QTest::newRow("block cut short") << fatImage << 2 << 0 << QByteArray() << 1921 + 600 << damaged << 0;
    // Entries: each is 83 + 4 + 2n + 4; the first (DCIM) is 99 bytes.
    QTest::newRow("odd name size ends the list") << fatImage << 2 << ~(99 + 83) << u32(5) << -1 << ok << 1;
    QTest::newRow("name size over 510") << fatImage << 2 << ~(99 + 83) << u32(512) << -1 << ok << 1;
    QTest::newRow("name size past the end")
        << fatImage << 2 << ~(99 + 83) << u32(0x7FFFFFFE) << -1 << ok << 1;
    // 83+4+8 is DCIM's date size field, so the very first entry fails.
    QTest::newRow("date size over 32") << fatImage << 2 << ~(83 + 4 + 8) << u32(33) << -1 << ok << 0;
    // Cuts 50 bytes into the second record, keeping only DCIM.
    QTest::newRow("record cut") << fatImage << 2 << 0 << QByteArray() << 1921 + 1052 + 4 + 99 + 50 << ok << 1;
    // The reader does not trust the count: it stops at the end of the data with the 3 real
    // entries.
    QTest::newRow("count larger than the entries")
        << fatImage << 2 << 1052 << u32(0xFFFFFFFF) << -1 << ok << 3;
    QTest::newRow("count smaller than the entries") << fatImage << 2 << 1052 << u32(2) << -1 << ok << 2;
    // The block is whole, so the block result is still Ok, but no entries are read.
    QTest::newRow("file ends before the count")
        << fatImage << 2 << 0 << QByteArray() << 1921 + 1052 << ok << 0;

    // NTFS image block: range 0, spc 8, low 10, MFT 12, mirror 20, runs 28, run bytes 32, first 36,
    // map 38, flag 42, runs 43 (14 each), no-boot 71.
    const int ntfs = int(ImageVolume);
    QTest::newRow("NTFS untouched") << ntfs << 4 << 0 << QByteArray() << -1 << ok << 3;
    // 29 is not 2 runs × 14 = 28.
    QTest::newRow("run bytes not 14 per run") << ntfs << 4 << 32 << u32(29) << -1 << damaged << 0;
    QTest::newRow("run count huge") << ntfs << 4 << 28 << u32(0x20000000) << -1 << damaged << 0;
    // Offset 12 inside a run is its width byte; 5 is refused, the written 2 and the sparse 0 are
    // kept.
    QTest::newRow("run width 5") << ntfs << 4 << 43 + 12 << QByteArray("\x05", 1) << -1 << damaged << 0;
    // A sparse run (no offset bytes) is one the scanner itself keeps.
    QTest::newRow("sparse run kept") << ntfs << 4 << 43 + 12 << QByteArray("\x00", 1) << -1 << ok << 3;
    // Only the second run changes marker, from M to S, and that damages the block.
    QTest::newRow("second run marked S")
        << ntfs << 4 << 43 + 14 + 13 << QByteArray("S") << -1 << damaged << 0;
    // An MFT at 65536 is the first sector past the 65536-sector volume.
    QTest::newRow("MFT outside the volume") << ntfs << 4 << 12 << u64(65536) << -1 << damaged << 0;
    QTest::newRow("NTFS cluster size 0") << ntfs << 4 << 8 << QByteArray("\x00\x00", 2) << -1 << damaged << 0;
    // The map-size field at 38 and the flag at 42 are written in one replacement: a flag of 0 does
    // not excuse a map size of 0xFFFFFFFF.
    QTest::newRow("flag 0 with a huge record map")
        << ntfs << 4 << 38 << u32(0xFFFFFFFF) + QByteArray("\x00", 1) << -1 << damaged << 0;
    QTest::newRow("flag 2") << ntfs << 4 << 42 << QByteArray("\x02", 1) << -1 << damaged << 0;

    // exFAT image block: range 0, spc 8, map 12, type 16, state 17, FAT length 18, root 22, offset 26,
    // clusters 30, FAT 34 (1024), no-boot 1058.
    const int exfat = int(VolumeImage);
    QTest::newRow("exFAT untouched") << exfat << 3 << 0 << QByteArray() << -1 << ok << 3;
    // An offset of 65535 plus a FAT length of 2 reaches past 65536 sectors.
    QTest::newRow("exFAT FAT beyond the volume") << exfat << 3 << 26 << u32(65535) << -1 << damaged << 0;
    QTest::newRow("exFAT FAT length huge") << exfat << 3 << 18 << u32(0x01000000) << -1 << damaged << 0;
    QTest::newRow("exFAT cluster size 0") << exfat << 3 << 8 << u32(0) << -1 << damaged << 0;
    QTest::newRow("exFAT cluster size 6") << exfat << 3 << 8 << u32(6) << -1 << damaged << 0;
    QTest::newRow("exFAT cluster count beyond the volume")
        << exfat << 3 << 30 << u32(100000) << -1 << damaged << 0;
}

void TestScanInfoFile::mutations()
{
    QFETCH(int, kind);
    QFETCH(int, family);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, truncateAt);
    QFETCH(int, block);
    QFETCH(int, entries);

    DriveOwner source{MakeSource(uint8_t(kind), uint8_t(family))};
    // The family column selects the scanner state, and 4 is taken as NTFS by default.
    const ScannerState state = family == FsFamilyCode::Fat     ? FatState(65536)
                               : family == FsFamilyCode::ExFat ? ExFatState(65536, 0)
                                                               : NtfsState(65536);
    char16_t n1[] = u"DCIM", n2[] = u"IMG_0001.JPG", n3[] = u"IMG_0002.JPG";
    QByteArray file =
        Encode(source.entry, state,
               {MakeEntry(2, 1, FatAttribute::Folder, n1), MakeEntry(3, 2, FatAttribute::Archive, n2),
                MakeEntry(4, 2, FatAttribute::Archive, n3)},
               true, 3);
    const qsizetype blockStart = 1921;
    // The entries make 4 + 99 + 2 × 115 bytes: the count, DCIM, and two 12-character photo entries
    // of 83+4+24+4, leaving the block length.
    const qsizetype blockSize = file.size() - blockStart - 4 - 99 - 2 * 115;
    // A negative offset is decoded with ~ into an offset from the start of the first entry, i.e.
    // just past the block and the 4-byte count.
    const qsizetype at = offset >= 0 ? blockStart + offset : blockStart + blockSize + 4 + ~offset;
    // Each mutation replaces bytes inside the file and never appends.
    QVERIFY(at + bytes.size() <= file.size());
    file.replace(at, bytes.size(), bytes);
    if (truncateAt >= 0)
        file.truncate(truncateAt);

    const Decoded back = Decode(file);
    QCOMPARE(back.header, ScanInfoReader::Result::Ok);
    QCOMPARE(int(back.block), block);
    QCOMPARE(back.entries.size(), entries);
    // Kept entries must be the leading ones in order, ids 2, 3, 4, so damage never skips an entry.
    for (int i = 0; i < back.entries.size(); ++i)
        QCOMPARE(back.entries[i].Record.nId, uint64_t(2 + i));
}

void TestScanInfoFile::savedDriveRebuildsEntry()
{
    // The rebuilt source is free-standing: no list link, its own detail and identity.
    DriveOwner disk{MakeSource(FixedDisk, FsFamilyCode::None)};
    // A link to itself, which a rebuilt entry must not copy.
    disk.entry->Next = disk.entry; // whatever the live list held is not carried over
    const SavedDriveInfo saved = SavedDriveInfo::FromDrive(disk.entry);
    // The saved fields hold the text with its closing zero.
    QCOMPARE(saved.model().left(13), QByteArray("WDC WD10EZEX\0", 13));
    QCOMPARE(saved.serial().left(16), QByteArray("WD-WCC6Y1234567\0", 16));
    DriveOwner back{saved.MakeDriveEntry()};
    // The rebuilt entry has no list link even though the source had one.
    QVERIFY(back.entry->Next == nullptr);
    const DiskDetail *detail = DiskDetailOf(back.entry);
    QVERIFY(detail && detail->Identity);
    QCOMPARE(detail->TotalSectors, 15'625'000ull);
    QCOMPARE(QByteArray(detail->Identity->Serial), QByteArray("WD-WCC6Y1234567"));
    // The link is cleared before the owner frees the entry.
    disk.entry->Next = nullptr;

    DriveOwner volume{MakeSource(ImageVolume, FsFamilyCode::ExFat)};
    DriveOwner volumeBack{SavedDriveInfo::FromDrive(volume.entry).MakeDriveEntry()};
    const VolumeDetail *v = VolumeDetailOf(volumeBack.entry);
    QVERIFY(v);
    QCOMPARE(v->StartSector, 2048ull);
    QCOMPARE(v->IoDrive, uint8_t(0x81));
    QCOMPARE(FieldText(volumeBack.entry->Name), QStringLiteral("Camera card"));

    // A path length claiming more than the field holds is cut to the field.
    SavedDriveInfo damaged = SavedDriveInfo::FromDrive(volume.entry);
    // 946 holds the path byte count; all-ones claims far more than the field.
    for (int i = 0; i < 4; ++i)
        damaged.Bytes[946 + i] = 0xFF;
    QCOMPARE(damaged.path(), QStringLiteral("/media/sources/card.img"));
    DriveOwner damagedBack{damaged.MakeDriveEntry()};
    // The field's limit is used instead of the damaged count.
    QCOMPARE(damagedBack.entry->PathBytes, 518u); // 259 units and the closing zero
}

void TestScanInfoFile::savePath_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    // Only an exact, upper-case ".DAT" ending is kept; any other name gets ".DAT" added.
    QTest::newRow("no ending") << "/home/u/scan"
                               << "/home/u/scan.DAT";
    QTest::newRow("upper-case ending kept") << "/home/u/scan.DAT"
                                            << "/home/u/scan.DAT";
    QTest::newRow("lower-case ending") << "/home/u/scan.dat"
                                       << "/home/u/scan.dat.DAT";
    QTest::newRow("mixed-case ending") << "/home/u/scan.Dat"
                                       << "/home/u/scan.Dat.DAT";
    QTest::newRow("DAT without the dot") << "/home/u/scanDAT"
                                         << "/home/u/scanDAT.DAT";
}

void TestScanInfoFile::savePath()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QCOMPARE(ScanInfoFilePath(chosen), saved);
}

void TestScanInfoFile::strSize32_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    // Only the zero byte remains, giving a size of 1.
    QTest::newRow("empty") << QByteArray("\0", 1) << 1;
    QTest::newRow("14 characters") << QByteArray("20261213045647") << 15;
    QTest::newRow("31 characters") << QByteArray(31, 'a') << 32;
    // The size is capped at 32 even when no zero falls within 32 bytes.
    QTest::newRow("32 characters, no zero") << QByteArray(32, 'a') << 32;
    QTest::newRow("40 characters") << QByteArray(40, 'a') << 32;
}

void TestScanInfoFile::strSize32()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    // A zero is appended after each text, so StrSize32 always meets an end; the cap decides the
    // longer rows.
    text.append('\0');
    QCOMPARE(StrSize32(text.constData()), size);
}

void TestScanInfoFile::dateText()
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 3));
    // QLocale numbers the days from 1 for Monday, so 6 is Saturday in the system locale's short
    // form; it must match the weekday of the fixed date.
    const QString day = QLocale::system().dayName(6, QLocale::ShortFormat);
    // Month and day are unpadded, while hours, minutes and seconds take two digits each.
    QCOMPARE(ScanInfoDateText(when), QStringLiteral("2026/3/7 %1 09:05:03").arg(day));
}

// No GUI is needed, since every test works on buffers and files.
QTEST_GUILESS_MAIN(TestScanInfoFile)
#include "tst_scaninfofile.moc"
