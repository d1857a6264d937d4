/*
 * Writes and reads the scan-information file. The file holds a fixed header (tag, maker text,
 * date), the saved source's drive record, and the scanner state its file-system kind calls for.
 * Then come an entry count and, per entry, a fixed record followed by its name and date text. The
 * encoder buffers output and writes it out each megabyte. The reader works through a window of at
 * most a megabyte and refuses any length that the file's remaining bytes or the layout's limits
 * cannot hold. Writer and reader must take the blocks in the same order, since the blocks are not
 * marked. CheckScanInfoFile reads only the header and the source record.
 */
#include "resume/ScanInfoFile.h"

#include "media/ByteReader.h"
#include "media/DiskIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstring>

namespace L = ScanInfoLayout;

const char kScanInfoTag[] = "dromletphoto_scaninfofile";
const char kScanInfoMaker[] = "Quarvel Dromlet Photo Recovery Scans";
// Both sizes count the terminating zero, and the header stores the strings with it.
static_assert(sizeof(kScanInfoTag) == 26);
static_assert(sizeof(kScanInfoMaker) == 37);

namespace {

// The reader never holds more than this much of the file at once.
constexpr qsizetype kWindowBytes = 1 << 20;
// The encoder writes its buffer to the device once it holds this many bytes.
constexpr size_t kFlushBytes = 1 << 20;

// Low byte first, e.g. 0x1234 at width 2 gives 0x34, 0x12; bits beyond `width` bytes are dropped.
void PutLE(uint8_t *out, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

// A power of two from 1 up to `largest`: 8 passes, 12 and 0 fail.
bool LegalClusterSize(uint64_t sectorsPerCluster, uint64_t largest)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= largest && std::has_single_bit(sectorsPerCluster);
}

} // namespace

// The year, month and day are written without zero padding, followed by the system locale's short
// day name and a 24-hour time.
QString ScanInfoDateText(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1/%2/%3 %4 %5")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(QLocale::system().dayName(d.dayOfWeek(), QLocale::ShortFormat),
             t.toString(QStringLiteral("HH:mm:ss")));
}

// Counts the bytes to store including the terminating zero, at most 32: "abc" gives 4. A text with
// no zero in its first 32 bytes gives 32 and is stored without one. Null gives 0.
int StrSize32(const char *text)
{
    if (!text)
        return 0;
    for (int i = 0; i < 32; ++i)
        if (text[i] == 0)
            return i + 1;
    return 32;
}

QString ScanInfoFilePath(const QString &chosen)
{
    // The case-sensitive test makes "scan.dat" become "scan.dat.DAT".
    return chosen.endsWith(QLatin1String(".DAT"), Qt::CaseSensitive) ? chosen
                                                                     : chosen + QLatin1String(".DAT");
}

// --- source record ---

bool RemovableDiskIdentity(uint8_t driveNumber, DiskIdentity &out)
{
    DiskIdentity identity;
    // Only drive numbers from 0x80 up are asked. A zero result from GetDiskIdentity counts as no
    // identity, and `out` is left as it was.
    if (driveNumber < 0x80 || GetDiskIdentity(driveNumber, &identity) == 0)
        return false;
    out = identity;
    return true;
}

SavedDriveInfo SavedDriveInfo::FromDrive(const DriveEntry *entry)
{
    // A null entry gives an all-default record; otherwise only the detail block its kind calls for
    // is filled, at its own offset.
    SavedDriveInfo info;
    if (!entry)
        return info;
    uint8_t *out = info.Bytes.data();
    SerializeDriveEntry(*entry, out + L::Entry);
    switch (entry->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case FixedDiskImage:
    case RemovableDiskImage:
        if (const DiskDetail *disk = DiskDetailOf(entry)) {
            SerializeDiskDetail(*disk, out + L::Disk);
            // The drive list asks only fixed disks who they are; a removable disk is asked here,
            // so that another stick of the same size is not taken for it on resume.
            DiskIdentity asked;
            const DiskIdentity *known = disk->Identity;
            // A stored identity is used as is; only a live removable disk is asked afresh, and
            // image kinds without one keep zeros.
            if (!known && entry->Kind == RemovableDisk && RemovableDiskIdentity(disk->DriveNumber, asked))
                known = &asked;
            if (known) {
                uint8_t identity[DriveLayout::DiskIdentitySize] = {};
                SerializeDiskIdentity(*known, identity);
                // Only the model and serial of the identity go into the file.
                std::memcpy(out + L::Model, identity + DriveLayout::Ident::Model, L::ModelSize);
                std::memcpy(out + L::Serial, identity + DriveLayout::Ident::Serial, L::SerialSize);
            }
        }
        break;
    case Volume:
    case OpticalDrive:
    case VolumeImage:
    case ImageVolume:
        if (const VolumeDetail *volume = VolumeDetailOf(entry))
            SerializeVolumeDetail(*volume, out + L::Vol);
        break;
    default:
        break;
    }
    // The link and detail references carry no meaning in a file.
    std::fill_n(out + L::Entry + DriveLayout::Entry::Next, 4, 0);
    std::fill_n(out + L::Entry + DriveLayout::Entry::Detail, 4, 0);
    std::fill_n(out + L::Disk + DriveLayout::Disk::Identity, 4, 0);
    return info;
}

QString SavedDriveInfo::path() const
{
    DriveEntry entry;
    DeserializeDriveEntry(Bytes.data() + L::Entry, DriveLayout::DriveEntrySize, entry);
    // PathBytes counts bytes, so it is halved to UTF-16 units and capped at the array: 20 bytes
    // give 10 units.
    return FieldText(entry.Path, std::min<size_t>(entry.PathBytes / 2, std::size(entry.Path)));
}

QString SavedDriveInfo::displayName() const
{
    DriveEntry entry;
    DeserializeDriveEntry(Bytes.data() + L::Entry, DriveLayout::DriveEntrySize, entry);
    return FieldText(entry.Name);
}

QByteArray SavedDriveInfo::model() const
{
    // The fixed-size fields are returned whole, padding zeros included.
    return QByteArray(reinterpret_cast<const char *>(Bytes.data() + L::Model), L::ModelSize);
}

QByteArray SavedDriveInfo::serial() const
{
    return QByteArray(reinterpret_cast<const char *>(Bytes.data() + L::Serial), L::SerialSize);
}

bool SavedDriveInfo::volumeDetail(VolumeDetail &out) const
{
    return DeserializeVolumeDetail(Bytes.data() + L::Vol, DriveLayout::VolumeDetailSize, out);
}

bool SavedDriveInfo::diskDetail(DiskDetail &out) const
{
    return DeserializeDiskDetail(Bytes.data() + L::Disk, DriveLayout::DiskDetailSize, out);
}

// The caller owns the new entry. Its links are cleared because the stored ones were zeroed on
// saving. Disk kinds always get a fresh DiskIdentity built from the saved model and serial, even
// when those are all zeros.
DriveEntry *SavedDriveInfo::MakeDriveEntry() const
{
    auto *entry = new DriveEntry;
    DeserializeDriveEntry(Bytes.data() + L::Entry, DriveLayout::DriveEntrySize, *entry);
    entry->Next = nullptr;
    entry->Detail = nullptr;
    entry->DetailOwner = DetailType::None;
    switch (entry->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case FixedDiskImage:
    case RemovableDiskImage: {
        DiskDetail *disk = AttachDiskDetail(entry);
        DeserializeDiskDetail(Bytes.data() + L::Disk, DriveLayout::DiskDetailSize, *disk);
        disk->Identity = new DiskIdentity;
        uint8_t identity[DriveLayout::DiskIdentitySize] = {};
        std::memcpy(identity + DriveLayout::Ident::Model, Bytes.data() + L::Model, L::ModelSize);
        std::memcpy(identity + DriveLayout::Ident::Serial, Bytes.data() + L::Serial, L::SerialSize);
        DeserializeDiskIdentity(identity, sizeof identity, *disk->Identity);
        break;
    }
    case Volume:
    case OpticalDrive:
    case VolumeImage:
    case ImageVolume:
        DeserializeVolumeDetail(Bytes.data() + L::Vol, DriveLayout::VolumeDetailSize,
                                *AttachVolumeDetail(entry));
        break;
    default:
        break;
    }
    return entry;
}

ScanStateKind ScanStateKindOf(const SavedDriveInfo &drive)
{
    // Only volume kinds carry a scanner state; a disk gives None, and no state block is written or
    // read for it.
    const uint8_t kind = drive.kind();
    if (kind != Volume && kind != OpticalDrive && kind != VolumeImage && kind != ImageVolume)
        return ScanStateKind::None;
    VolumeDetail volume;
    drive.volumeDetail(volume);
    // The same choice the scan made (ChooseScanner): the family byte first, since an NTFS entry of a
    // partition table may keep PartitionTypeCode::Fat. An optical drive only ever gets the FAT scanner.
    if (kind == OpticalDrive)
        return volume.PartitionType == PartitionTypeCode::Fat || volume.FsFamily == FsFamilyCode::Fat
                   ? ScanStateKind::Fat
                   : ScanStateKind::None;
    if (volume.FsFamily == FsFamilyCode::Ntfs)
        return ScanStateKind::Ntfs;
    if (volume.FsFamily == FsFamilyCode::ExFat)
        return ScanStateKind::ExFat;
    if (volume.FsFamily == FsFamilyCode::Fat || volume.PartitionType == PartitionTypeCode::Fat)
        return ScanStateKind::Fat;
    return ScanStateKind::None;
}

bool ScanStateHasRangeSectors(uint8_t kind)
{
    // Only these kinds store the sector count of their range in front of the state; the others
    // take it from the saved volume detail (RangeOf).
    return kind == VolumeImage || kind == ImageVolume;
}

// --- writer ---

ScanInfoEncoder::ScanInfoEncoder(QIODevice &device)
    : m_device(device)
{
    // A little beyond the flush size is reserved because Put appends before it tests the size.
    m_buffer.reserve(qsizetype(kFlushBytes) + 4096);
}

ScanInfoEncoder::~ScanInfoEncoder() = default;

void ScanInfoEncoder::Put(const void *bytes, size_t length)
{
    m_buffer.append(static_cast<const char *>(bytes), qsizetype(length));
    // Nothing flushes on destruction (the destructor is defaulted): the caller must call Flush at
    // the end and check its result.
    if (size_t(m_buffer.size()) >= kFlushBytes)
        Flush();
}

void ScanInfoEncoder::PutU16(uint16_t v)
{
    uint8_t b[2];
    PutLE(b, v, 2);
    Put(b, 2);
}

void ScanInfoEncoder::PutU32(uint32_t v)
{
    uint8_t b[4];
    PutLE(b, v, 4);
    Put(b, 4);
}

void ScanInfoEncoder::PutU64(uint64_t v)
{
    uint8_t b[8];
    PutLE(b, v, 8);
    Put(b, 8);
}

bool ScanInfoEncoder::Flush()
{
    if (!m_buffer.isEmpty()) {
        // After one short write `m_ok` stays false and later buffers are dropped, so the final
        // Flush reports a failure anywhere in the file.
        if (m_ok && m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    return m_ok;
}

void ScanInfoEncoder::WriteHeader(const QString &dateText)
{
    // The header is zero-filled, so padding and unused date units read back as zero.
    uint8_t header[L::HeaderSize] = {};
    std::memcpy(header + L::Tag, kScanInfoTag, sizeof kScanInfoTag);
    std::memcpy(header + L::Ident, kScanInfoMaker, sizeof kScanInfoMaker);
    // At most DateSize/2 - 1 units are kept, so the last unit stays zero and ends the text.
    const qsizetype units = std::min<qsizetype>(dateText.size(), L::DateSize / 2 - 1);
    for (qsizetype i = 0; i < units; ++i)
        PutLE(header + L::Date + 2 * i, dateText.at(i).unicode(), 2);
    Put(header, sizeof header);
}

void ScanInfoEncoder::WriteDriveInfo(const SavedDriveInfo &drive)
{
    Put(drive.Bytes.data(), drive.Bytes.size());
}

void ScanInfoEncoder::WriteScannerState(const ScannerState &state, bool withRangeSectors)
{
    // None writes nothing. The reader derives the kind from the same drive record
    // (ScanStateKindOf), so the kind in `state` must agree with that record.
    switch (state.Kind) {
    case ScanStateKind::None:
        return;
    case ScanStateKind::Fat: {
        const FatScanState &f = state.Fat;
        if (withRangeSectors)
            PutU64(f.RangeSectors);
        PutU32(f.SectorsPerFat);
        PutU8(f.FatKind);
        PutU8(f.FatState);
        PutU32(f.ClusterCount);
        // The table is always its full length: zeros stand for a table the scanner did not hold.
        const uint64_t bytes = uint64_t(f.SectorsPerFat) * L::FatSectorBytes;
        const uint64_t held = std::min<uint64_t>(bytes, uint64_t(f.Fat.size()));
        Put(f.Fat.constData(), size_t(held));
        static const char zeros[4096] = {};
        for (uint64_t left = bytes - held; left;) {
            const size_t n = size_t(std::min<uint64_t>(left, sizeof zeros));
            Put(zeros, n);
            left -= n;
        }
        PutU8(f.SectorsPerCluster);
        PutU32(f.RootDirSectors);
        PutU32(f.ReservedSectors);
        PutU8(f.NoBoot);
        return;
    }
    case ScanStateKind::ExFat: {
        const ExFatScanState &x = state.ExFat;
        if (withRangeSectors)
            PutU64(x.RangeSectors);
        PutU32(x.SectorsPerCluster);
        PutU32(x.ClusterMapLength);
        PutU8(x.PartitionType);
        PutU8(x.FatState);
        PutU32(x.FatLength);
        PutU32(x.RootCluster);
        PutU32(x.FatOffset);
        PutU32(x.ClusterCount);
        // With FatState 2 no table is written, and ReadExFat skips it for the same state.
        if (x.FatState != 2) {
            // Whatever the scanner could not give is zero-filled, so the reader stays in step.
            const uint64_t bytes = uint64_t(x.FatLength) * L::FatSectorBytes;
            const uint64_t held = std::min<uint64_t>(bytes, uint64_t(x.Fat.size()));
            Put(x.Fat.constData(), size_t(held));
            static const char zeros[4096] = {};
            for (uint64_t left = bytes - held; left;) {
                const size_t n = size_t(std::min<uint64_t>(left, sizeof zeros));
                Put(zeros, n);
                left -= n;
            }
        }
        PutU8(x.NoBoot);
        return;
    }
    case ScanStateKind::Ntfs: {
        const NtfsScanState &n = state.Ntfs;
        if (withRangeSectors)
            PutU64(n.RangeSectors);
        PutU16(n.SectorsPerCluster);
        // The MFT start is stored twice, its low 16 bits and then in full; the reader takes the
        // short copy and goes by the full one.
        PutU16(uint16_t(n.MftStart));
        PutU64(n.MftStart);
        PutU64(n.MftMirrorStart);
        PutU32(uint32_t(n.Runs.size()));
        // The byte length is written besides the count; ReadNtfs refuses a file where they
        // disagree.
        PutU32(uint32_t(n.Runs.size() * L::MftRunSize));
        PutU16(n.FirstRecord);
        const uint32_t mapCount = uint32_t(n.RecordMap.size() / qsizetype(L::RecordLocationSize));
        PutU32(mapCount);
        // The flag tells the reader whether runs follow (1) or a record map (0). With neither,
        // both counts are zero and only NoBoot follows.
        PutU8(n.Runs.empty() ? 0 : 1);
        if (mapCount == 0) {
            for (const StoredMftRun &run : n.Runs) {
                // Each run starts with a zero word, which ReadNtfs takes and ignores, then its
                // length, offset, width and mark.
                PutU32(0);
                PutU32(run.Length);
                PutU32(run.Offset);
                PutU8(run.Width);
                PutU8(run.Mark);
            }
        } else {
            Put(n.RecordMap.constData(), size_t(mapCount) * L::RecordLocationSize);
        }
        PutU8(n.NoBoot);
        return;
    }
    }
}

void ScanInfoEncoder::WriteEntryCount(uint32_t count)
{
    PutU32(count);
}

void ScanInfoEncoder::WriteEntry(const DosDir &entry, bool fileSystem)
{
    namespace R = L::Record;
    uint8_t record[L::RecordSize] = {};
    PutLE(record + R::Start, entry.nStart, 8);
    PutLE(record + R::Size, entry.nSize, 8);
    PutLE(record + R::Embedded1Offset, entry.nEmbedded1Offset, 8);
    PutLE(record + R::Embedded2Offset, entry.nEmbedded2Offset, 8);
    PutLE(record + R::Embedded1Length, entry.dwEmbedded1Length, 4);
    PutLE(record + R::Embedded2Length, entry.dwEmbedded2Length, 4);
    PutLE(record + R::ParentId, entry.nParentId, 8);
    PutLE(record + R::Id, entry.nId, 8);
    // The mark is always 3, and the reader sets bMarkNormal to 3 whatever is stored.
    record[R::Mark] = 3;
    record[R::Attributes] = entry.bAttributes;
    record[R::CameraMovieKind] = entry.bCameraMovieKind;
    record[R::CameraMovie] = entry.bCameraMovie;
    // File-system records carry the times and the deleted and carved flags; raw records carry only
    // the category. The other bytes stay zero, so a raw entry reads back with zero times.
    if (fileSystem) {
        PutLE(record + R::Times, entry.dwModifyDate, 4);
        PutLE(record + R::Times + 4, entry.dwCreateDate, 4);
        PutLE(record + R::Times + 8, entry.dwModifyTime, 4);
        PutLE(record + R::Times + 12, entry.dwCreateTime, 4);
        record[R::Deleted] = entry.bDeleted;
        record[R::Carved] = entry.bSignatureFound;
        // The tree-item bytes mean nothing in a file; they stay zero.
    } else {
        record[R::Category] = entry.bCategory;
    }
    Put(record, sizeof record);

    // The name is stored as its byte length, then its UTF-16 units without a terminator, up to the
    // length WideStrLen255 counts.
    const size_t units = WideStrLen255(entry.pName);
    PutU32(uint32_t(units * 2));
    for (size_t i = 0; i < units; ++i)
        PutU16(entry.pName[i]);

    // The date text is stored with its terminating zero, at most 32 bytes; a null text stores a
    // length of 0 and nothing more.
    const int dateBytes = entry.pDateText ? StrSize32(entry.pDateText) : 0;
    PutU32(uint32_t(dateBytes));
    if (dateBytes)
        Put(entry.pDateText, size_t(dateBytes));
}

// --- reader ---

ScanInfoReader::ScanInfoReader(QIODevice &device)
    : m_device(device)
    , m_deviceSize(device.size()) // asked once: for a file every ask is a system call
{
}

// This is the unread part of the window plus what the device has not yet given, using the size
// taken at construction. E.g. a 100-byte window read to 40, and a 1000-byte file at position 500,
// leave 60 + 500 = 560.
uint64_t ScanInfoReader::bytesLeft() const
{
    const qint64 rest = m_deviceSize - m_device.pos();
    return uint64_t(m_window.size() - m_pos) + uint64_t(std::max<qint64>(rest, 0));
}

// Makes `length` unread bytes available in the window. Consumed bytes are dropped first, then the
// read tops the window up to at least a quarter megabyte. A length over a megabyte is refused, so
// callers split it (TakeBytes). At the end of the file it returns false but keeps what it read,
// which ReadHeader relies on.
bool ScanInfoReader::Fill(size_t length)
{
    const qsizetype have = m_window.size() - m_pos;
    if (size_t(have) >= length)
        return true;
    if (length > size_t(kWindowBytes))
        return false;
    m_window.remove(0, m_pos);
    m_pos = 0;
    const qsizetype want = std::max<qsizetype>(qsizetype(length), kWindowBytes / 4) - m_window.size();
    const qsizetype at = m_window.size();
    m_window.resize(at + want);
    const qint64 got = m_device.read(m_window.data() + at, want);
    // A short read is kept as far as it went; a failed read (-1) adds nothing.
    m_window.resize(at + std::max<qint64>(got, 0));
    return size_t(m_window.size()) >= length;
}

bool ScanInfoReader::Take(void *out, size_t length)
{
    if (!Fill(length))
        return false;
    std::memcpy(out, m_window.constData() + m_pos, length);
    m_pos += qsizetype(length);
    return true;
}

bool ScanInfoReader::TakeU16(uint16_t &v)
{
    uint8_t b[2];
    if (!Take(b, 2))
        return false;
    v = ByteReader(b, 2).u16le(0);
    return true;
}

bool ScanInfoReader::TakeU32(uint32_t &v)
{
    uint8_t b[4];
    if (!Take(b, 4))
        return false;
    v = ByteReader(b, 4).u32le(0);
    return true;
}

bool ScanInfoReader::TakeU64(uint64_t &v)
{
    uint8_t b[8];
    if (!Take(b, 8))
        return false;
    v = ByteReader(b, 8).u64le(0);
    return true;
}

bool ScanInfoReader::TakeBytes(QByteArray &out, uint64_t length)
{
    out.clear();
    // The length is checked against what is left before allocating, so a huge length from a
    // damaged file is refused rather than allocated.
    if (length > bytesLeft())
        return false;
    out.resize(qsizetype(length));
    qsizetype done = 0;
    while (uint64_t(done) < length) {
        // Steps of at most a megabyte, since Fill refuses anything longer.
        const size_t step = size_t(std::min<uint64_t>(length - uint64_t(done), uint64_t(kWindowBytes)));
        if (!Take(out.data() + done, step)) {
            out.clear();
            return false;
        }
        done += qsizetype(step);
    }
    return true;
}

ScanInfoReader::Result ScanInfoReader::ReadHeader(QString &dateText)
{
    uint8_t header[L::HeaderSize] = {};
    const bool whole = Take(header, sizeof header);
    if (!whole) {
        // What there is is still told apart: a foreign file or a cut one of ours.
        const qsizetype have = m_window.size() - m_pos;
        std::memcpy(header, m_window.constData() + m_pos, size_t(have));
        m_pos += have;
    }
    const ByteReader view(header, sizeof header);
    // A file without the tag and maker text is foreign however short it is. A short file with both
    // is one of ours that was cut off (Damaged).
    if (view.text(L::Tag, L::TagSize) != QByteArray(kScanInfoTag) ||
        view.text(L::Ident, L::IdentSize) != QByteArray(kScanInfoMaker))
        return Result::NotScanInfo;
    if (!whole)
        return Result::Damaged;
    // The array is one unit longer than the field, so the text stays terminated even when all its
    // units are used.
    char16_t date[L::DateSize / 2 + 1] = {};
    for (size_t i = 0; i < L::DateSize / 2; ++i)
        date[i] = view.u16le(L::Date + 2 * i);
    dateText = FieldText(date, L::DateSize / 2);
    return Result::Ok;
}

ScanInfoReader::Result ScanInfoReader::ReadDriveInfo(SavedDriveInfo &drive)
{
    drive = SavedDriveInfo{};
    // Take copies nothing when it fails, so a short file leaves `drive` at its default.
    return Take(drive.Bytes.data(), drive.Bytes.size()) ? Result::Ok : Result::Damaged;
}

ScanInfoReader::Result ScanInfoReader::ReadScannerState(const SavedDriveInfo &drive, ScannerState &state)
{
    state = ScannerState{};
    // The kind comes from the saved drive record, not from the file, and picks which block layout
    // is read next.
    state.Kind = ScanStateKindOf(drive);
    switch (state.Kind) {
    case ScanStateKind::None:
        return Result::Ok;
    case ScanStateKind::Fat:
        return ReadFat(drive, state.Fat);
    case ScanStateKind::ExFat:
        return ReadExFat(drive, state.ExFat);
    case ScanStateKind::Ntfs:
        return ReadNtfs(drive, state.Ntfs);
    }
    // Reached only for a value outside the enumeration, which counts as damage.
    return Result::Damaged;
}

namespace {

// The sector count of the range the scanner walked: stored for image volumes, the volume's own for
// live ones. Zero means the block cannot be right.
uint64_t RangeOf(const SavedDriveInfo &drive, uint64_t stored)
{
    if (ScanStateHasRangeSectors(drive.kind()))
        return stored;
    VolumeDetail volume;
    drive.volumeDetail(volume);
    // An optical drive without a sector total falls back to its byte size: 734,003,200 bytes give
    // 1,433,600 sectors.
    if (drive.kind() == OpticalDrive && volume.TotalSectors == 0)
        return volume.TotalBytes / 512;
    return volume.TotalSectors;
}

} // namespace

ScanInfoReader::Result ScanInfoReader::ReadFat(const SavedDriveInfo &drive, FatScanState &f)
{
    const bool withRange = ScanStateHasRangeSectors(drive.kind());
    if ((withRange && !TakeU64(f.RangeSectors)) || !TakeU32(f.SectorsPerFat) || !TakeU8(f.FatKind) ||
        !TakeU8(f.FatState) || !TakeU32(f.ClusterCount))
        return Result::Damaged;
    const uint64_t range = RangeOf(drive, f.RangeSectors);
    const uint64_t fatBytes = uint64_t(f.SectorsPerFat) * L::FatSectorBytes;
    // The table lies inside the volume and inside the file.
    if (range == 0 || f.SectorsPerFat > range || f.FatState > 2 || !TakeBytes(f.Fat, fatBytes))
        return Result::Damaged;
    if (!TakeU8(f.SectorsPerCluster) || !TakeU32(f.RootDirSectors) || !TakeU32(f.ReservedSectors) ||
        !TakeU8(f.NoBoot))
        return Result::Damaged;
    const bool clusterOk =
        LegalClusterSize(f.SectorsPerCluster, 128) || (f.NoBoot && f.SectorsPerCluster == 0);
    if (!clusterOk || f.ReservedSectors > range || f.RootDirSectors > range || f.NoBoot > 1)
        return Result::Damaged;
    // The count of table entries: never more than the volume has sectors or the table can hold.
    if (uint64_t(f.ClusterCount) > std::max(range, fatBytes * 2 / 3) + 2)
        return Result::Damaged;
    return Result::Ok;
}

ScanInfoReader::Result ScanInfoReader::ReadExFat(const SavedDriveInfo &drive, ExFatScanState &x)
{
    const bool withRange = ScanStateHasRangeSectors(drive.kind());
    if ((withRange && !TakeU64(x.RangeSectors)) || !TakeU32(x.SectorsPerCluster) ||
        !TakeU32(x.ClusterMapLength) || !TakeU8(x.PartitionType) || !TakeU8(x.FatState) ||
        !TakeU32(x.FatLength) || !TakeU32(x.RootCluster) || !TakeU32(x.FatOffset) || !TakeU32(x.ClusterCount))
        return Result::Damaged;
    const uint64_t range = RangeOf(drive, x.RangeSectors);
    // FatState above 2 is refused before any table length is trusted.
    if (range == 0 || x.FatState > 2)
        return Result::Damaged;
    if (x.FatState != 2) {
        // The table must end inside the range: an offset of 2048 with a length of 1024 is refused
        // for a range of 3000.
        if (uint64_t(x.FatOffset) + x.FatLength > range ||
            !TakeBytes(x.Fat, uint64_t(x.FatLength) * L::FatSectorBytes))
            return Result::Damaged;
    }
    if (!TakeU8(x.NoBoot) || x.NoBoot > 1)
        return Result::Damaged;
    // Clusters of up to 32 MiB; none at all only after the boot sector was refused.
    const bool clusterOk =
        LegalClusterSize(x.SectorsPerCluster, 65536) || (x.NoBoot && x.SectorsPerCluster == 0);
    if (!clusterOk)
        return Result::Damaged;
    // No more clusters than the range has sectors, plus two.
    if (uint64_t(x.ClusterCount) > range + 2)
        return Result::Damaged;
    return Result::Ok;
}

ScanInfoReader::Result ScanInfoReader::ReadNtfs(const SavedDriveInfo &drive, NtfsScanState &n)
{
    const bool withRange = ScanStateHasRangeSectors(drive.kind());
    uint16_t lowMft = 0;
    uint32_t runCount = 0, runBytes = 0, mapCount = 0;
    uint8_t flag = 0;
    if ((withRange && !TakeU64(n.RangeSectors)) || !TakeU16(n.SectorsPerCluster) || !TakeU16(lowMft) ||
        !TakeU64(n.MftStart) || !TakeU64(n.MftMirrorStart) || !TakeU32(runCount) || !TakeU32(runBytes) ||
        !TakeU16(n.FirstRecord) || !TakeU32(mapCount) || !TakeU8(flag))
        return Result::Damaged;
    const uint64_t range = RangeOf(drive, n.RangeSectors);
    if (range == 0 || flag > 1)
        return Result::Damaged;
    if (flag == 1) {
        // The run bytes must match the count and fit in the rest of the file before any space is
        // reserved, so a damaged count cannot cause a large reserve.
        if (uint64_t(runCount) * L::MftRunSize != runBytes || runBytes > bytesLeft())
            return Result::Damaged;
        n.Runs.reserve(runCount);
        for (uint32_t i = 0; i < runCount; ++i) {
            uint32_t zero = 0;
            StoredMftRun run;
            if (!TakeU32(zero) || !TakeU32(run.Length) || !TakeU32(run.Offset) || !TakeU8(run.Width) ||
                !TakeU8(run.Mark))
                return Result::Damaged;
            // A width above 4 is refused; the first run must be marked 'S' and every later one
            // 'M'.
            if (run.Width > 4 || run.Mark != (i == 0 ? 'S' : 'M'))
                return Result::Damaged;
            n.Runs.push_back(run);
        }
    } else {
        // TakeBytes bounds the map by the bytes left in the file.
        if (!TakeBytes(n.RecordMap, uint64_t(mapCount) * L::RecordLocationSize))
            return Result::Damaged;
    }
    if (!TakeU8(n.NoBoot) || n.NoBoot > 1)
        return Result::Damaged;
    const bool clusterOk =
        LegalClusterSize(n.SectorsPerCluster, 4096) || (n.NoBoot && n.SectorsPerCluster == 0);
    // With a boot sector in use, both MFT starts must lie inside the range; a start equal to the
    // range is refused.
    if (!clusterOk || (!n.NoBoot && (n.MftStart >= range || n.MftMirrorStart >= range)))
        return Result::Damaged;
    return Result::Ok;
}

uint32_t ScanInfoReader::ReadEntryCount()
{
    uint32_t count = 0;
    // A real count of zero and a file ending here both give 0; callers cannot tell them apart.
    return TakeU32(count) ? count : 0;
}

bool ScanInfoReader::ReadEntry(SavedEntry &entry)
{
    namespace R = L::Record;
    uint8_t bytes[L::RecordSize];
    if (!Take(bytes, sizeof bytes))
        return false;
    const ByteReader record(bytes, sizeof bytes);
    // Every field is decoded whatever kind of entry was written, so raw entries read back with
    // zero times and flags, and file-system entries with a zero category.
    entry.Record = DosDir{};
    entry.DateText.clear();
    DosDir &d = entry.Record;
    d.nStart = record.u64le(R::Start);
    d.nSize = record.u64le(R::Size);
    d.nEmbedded1Offset = record.u64le(R::Embedded1Offset);
    d.nEmbedded2Offset = record.u64le(R::Embedded2Offset);
    d.dwEmbedded1Length = record.u32le(R::Embedded1Length);
    d.dwEmbedded2Length = record.u32le(R::Embedded2Length);
    d.dwModifyDate = record.u32le(R::Times);
    d.dwCreateDate = record.u32le(R::Times + 4);
    d.dwModifyTime = record.u32le(R::Times + 8);
    d.dwCreateTime = record.u32le(R::Times + 12);
    d.nParentId = record.u64le(R::ParentId);
    d.nId = record.u64le(R::Id);
    d.bMarkNormal = 3;
    d.bAttributes = record.u8(R::Attributes);
    d.bCategory = record.u8(R::Category);
    d.bDeleted = record.u8(R::Deleted);
    d.bSignatureFound = record.u8(R::Carved);
    d.bCameraMovieKind = record.u8(R::CameraMovieKind);
    d.bCameraMovie = record.u8(R::CameraMovie);

    uint32_t nameBytes = 0;
    // The name length must be even, within MaxNameBytes and present in the file: 7 is refused, and
    // so is a length past the end.
    if (!TakeU32(nameBytes) || nameBytes % 2 || nameBytes > L::MaxNameBytes || nameBytes > bytesLeft())
        return false;
    uint8_t name[L::MaxNameBytes];
    if (!Take(name, nameBytes))
        return false;
    entry.Name.resize(qsizetype(nameBytes / 2));
    char16_t *units = reinterpret_cast<char16_t *>(entry.Name.data());
    // Each unit is rebuilt low byte first, as WriteEntry stored it.
    for (uint32_t i = 0; i < nameBytes / 2; ++i)
        units[i] = char16_t(name[2 * i] | (name[2 * i + 1] << 8));
    // A name stored with a zero inside ends there, as the text it was made from did.
    if (const qsizetype nul = entry.Name.indexOf(QChar(0)); nul >= 0)
        entry.Name.truncate(nul);

    uint32_t dateBytes = 0;
    // The date length is bounded the same way. The buffer is one byte larger and zero-filled, so
    // the text ends at its first zero and never beyond `dateBytes`.
    if (!TakeU32(dateBytes) || dateBytes > L::MaxDateBytes || dateBytes > bytesLeft())
        return false;
    char date[L::MaxDateBytes + 1] = {};
    if (!Take(date, dateBytes))
        return false;
    if (dateBytes)
        entry.DateText = QByteArray(date); // up to the first zero, always terminated
    return true;
}

// --- the light check ---

ScanInfoCheck CheckScanInfoFile(const QString &path, QString *date, QString *source)
{
    // Only a regular file: a FIFO or a device named in the settings would block or read forever.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return ScanInfoCheck::CannotOpen;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ScanInfoCheck::CannotOpen;
    // Only the header and the source record are read. The scanner state and the entries are not
    // checked, so Ok does not promise that the rest of the file reads.
    ScanInfoReader reader(file);
    QString dateText;
    switch (reader.ReadHeader(dateText)) {
    case ScanInfoReader::Result::NotScanInfo:
        return ScanInfoCheck::NotScanInfo;
    case ScanInfoReader::Result::Damaged:
        return ScanInfoCheck::Damaged;
    case ScanInfoReader::Result::Ok:
        break;
    }
    SavedDriveInfo drive;
    if (reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok)
        return ScanInfoCheck::Damaged;
    // `date` and `source` are filled only when both blocks read whole.
    if (date)
        *date = dateText;
    if (source)
        *source = drive.displayName();
    return ScanInfoCheck::Ok;
}
