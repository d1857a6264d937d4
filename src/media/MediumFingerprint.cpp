/*
 * Samples a scanned medium and compares it later, and keeps what the running scan learns of its
 * source in state shared across threads under one mutex. SampleSectors picks a file's leading
 * non-blank sectors, SampleHash reduces them to 64 bits, and MediumFingerprint::add keeps up to
 * three such samples. CompareSample and MatchFingerprint re-read those places through a
 * SampleReader and compare the hashes. A scan calls Begin first, then the note and sample
 * functions as it reads boot sectors, file starts and disk sectors; Current copies the state out,
 * and Restore puts a saved one back.
 */
#include "media/MediumFingerprint.h"

#include "media/PartitionTable.h"
#include "media/SectorAccess.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSectorBytes = 512;

// Every byte must equal the first, so a sector of all zeros or all ones counts as blank.
bool Blank(const uint8_t *sector)
{
    return std::all_of(sector + 1, sector + kSectorBytes, [&](uint8_t b) { return b == sector[0]; });
}

// Guards g_identity and g_failedSampleReads; every ScannedSource function takes it.
QMutex g_mutex;
ScannedSource::Identity g_identity;
// The sample reads of this scan that did not deliver what they asked for.
int g_failedSampleReads = 0;

} // namespace

uint32_t SampleSectors(const uint8_t *bytes, size_t size)
{
    if (!bytes)
        return 0;
    // Only whole sectors count: 1,300 bytes give 2, and 8,192 or more give at most 8.
    const uint32_t whole = uint32_t(std::min<size_t>(size / kSectorBytes, kSampleSectors));
    uint32_t n = 0;
    // Stops at the first blank sector, so a blank second sector leaves a 1-sector sample even when
    // later ones hold data.
    while (n < whole && !Blank(bytes + size_t(n) * kSectorBytes))
        ++n;
    return n;
}

uint64_t SampleHash(const uint8_t *bytes, size_t size)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(bytes), qsizetype(size)), QCryptographicHash::Sha256);
    uint64_t value = 0;
    // Byte 0 of the digest becomes the least significant byte of the result.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | uint8_t(digest.at(i));
    return value;
}

void MediumFingerprint::add(uint64_t sector, const uint8_t *bytes, size_t size)
{
    const uint32_t sectors = SampleSectors(bytes, size);
    // A range whose last sector would wrap past UINT64_MAX is dropped, as is any sample once three
    // are kept.
    if (full() || sectors == 0 || sector > UINT64_MAX - sectors)
        return;
    // Only the chosen sectors are hashed, not the rest of `bytes`; the count fits a byte because
    // it is at most 8.
    samples[count++] = {sector, uint8_t(sectors), SampleHash(bytes, size_t(sectors) * kSectorBytes)};
}

SampleMatch CompareSample(const FingerprintSample &sample, const SampleReader &read)
{
    // A stored sample from a file may hold any values; out-of-range ones are not read into the
    // fixed 4 KiB buffer.
    if (sample.sectors == 0 || sample.sectors > kSampleSectors || sample.sector > UINT64_MAX - sample.sectors)
        return SampleMatch::Unknown;
    uint8_t bytes[kSampleSectors * kSectorBytes] = {};
    const uint32_t wanted = uint32_t(sample.sectors) * kSectorBytes;
    // A short read gives Unknown rather than Differs, so an unreadable sector never tells that the
    // medium is another.
    if (read(sample.sector, bytes, sample.sectors) < wanted)
        return SampleMatch::Unknown;
    return SampleHash(bytes, wanted) == sample.hash ? SampleMatch::Same : SampleMatch::Differs;
}

SampleMatch CompareFingerprint(const MediumFingerprint &fingerprint, const SampleReader &read)
{
    return MatchFingerprint(fingerprint, read, true).verdict();
}

FingerprintMatch MatchFingerprint(const MediumFingerprint &fingerprint, const SampleReader &read,
                                  bool untilDiffers)
{
    FingerprintMatch match;
    // Clamps a count taken from saved data so that it never indexes past the array.
    const int count = std::min<int>(fingerprint.count, MediumFingerprint::kMaxSamples);
    // With `untilDiffers`, the loop ends right after the first Differs.
    for (int i = 0; i < count && !(untilDiffers && match.differs); ++i) {
        const FingerprintSample &sample = fingerprint.samples[size_t(i)];
        switch (CompareSample(sample, read)) {
        case SampleMatch::Differs:
            ++match.differs;
            break;
        case SampleMatch::Same:
            ++match.same;
            // Only an 8-sector sample counts as a whole match.
            if (sample.sectors == kSampleSectors)
                ++match.wholeSame;
            break;
        case SampleMatch::Unknown:
            break;
        }
    }
    return match;
}

bool FirstTableVolume(const uint8_t *first, size_t size, uint32_t unit, uint64_t &sector, uint64_t &sectors)
{
    constexpr uint8_t kGptProtective = 0xEE;
    std::array<PartitionTableEntry, 4> entries;
    // The unit must be a multiple of 512, so with 4,096-byte sectors the scale is 8 and an entry
    // starting at 256 gives sector 2048.
    if (unit < kSectorBytes || unit % kSectorBytes != 0 || !ParsePartitionTable(first, size, entries))
        return false;
    const uint64_t scale = unit / kSectorBytes;
    for (const PartitionTableEntry &entry : entries) {
        // The first entry in table order that passes these checks is taken.
        if (entry.Type == 0 || entry.Type == MbrType::Extended || entry.Type == MbrType::ExtendedLba ||
            entry.Type == kGptProtective || entry.StartSector == 0 || entry.SectorCount == 0)
            continue;
        // 32-bit counts times a sector of at most a few KiB: no overflow.
        sector = uint64_t(entry.StartSector) * scale;
        sectors = uint64_t(entry.SectorCount) * scale;
        return true;
    }
    return false;
}

namespace ScannedSource {

void Begin()
{
    QMutexLocker lock(&g_mutex);
    g_identity = Identity();
    g_failedSampleReads = 0;
}

void NoteBootSector(const uint8_t *sector, size_t size)
{
    if (!sector || size < kSectorBytes)
        return;
    QMutexLocker lock(&g_mutex);
    std::memcpy(g_identity.boot.data(), sector, kSectorBytes);
    g_identity.hasBoot = true;
}

bool WantsSample()
{
    QMutexLocker lock(&g_mutex);
    // Sampling ends at three samples or at three failed reads, whichever comes first.
    return !g_identity.fingerprint.full() && g_failedSampleReads < kMaxFailedSampleReads;
}

void NoteSample(uint64_t sector, const uint8_t *bytes, size_t size)
{
    QMutexLocker lock(&g_mutex);
    g_identity.fingerprint.add(sector, bytes, size);
}

namespace {

// The bytes of a file's first sectors a sample takes: whole sectors, the last of which may end in
// slack past the file's size.
uint64_t SampleBytesOf(uint64_t fileBytes)
{
    // Rounds up to whole sectors: 1,000 bytes give 2 sectors (1,024 bytes), and 10,000 bytes give
    // 20, capped at 8 (4,096 bytes).
    const uint64_t sectors = fileBytes / kSectorBytes + (fileBytes % kSectorBytes != 0);
    return std::min<uint64_t>(sectors, kSampleSectors) * kSectorBytes;
}

// The sample's first 512-byte sector for a sector of `unit` bytes; false where it does not fit.
bool SampleSector(uint64_t sector, uint32_t unit, uint64_t &out)
{
    // Scales by unit/512, so with 2,048-byte units sector 10 becomes 40; a zero or uneven unit, or
    // a product that would overflow, is refused.
    if (unit == 0 || unit % kSectorBytes != 0 || sector > UINT64_MAX / (unit / kSectorBytes))
        return false;
    out = sector * (unit / kSectorBytes);
    return true;
}

} // namespace

void NoteDriveSample(uint8_t drive, uint64_t sector, const uint8_t *bytes, size_t size, uint64_t fileBytes)
{
    uint64_t at = 0;
    if (!bytes || fileBytes == 0 || !SampleSector(sector, DriveSectorUnit(drive), at))
        return;
    // Bytes past the file's rounded length are not hashed, so whatever follows the file on the
    // medium stays out of the sample.
    NoteSample(at, bytes, size_t(std::min<uint64_t>(size, SampleBytesOf(fileBytes))));
}

void SampleDriveSectors(uint8_t drive, uint64_t sector, uint64_t fileBytes)
{
    const uint32_t unit = DriveSectorUnit(drive);
    uint64_t at = 0;
    if (fileBytes == 0 || !SampleSector(sector, unit, at))
        return;
    // Nothing past the medium's end is asked for (a source that holds only the start of its volume).
    const uint64_t mediumBytes = DriveMediumBytes(drive);
    if (at >= mediumBytes / kSectorBytes)
        return;
    const uint64_t sampleBytes =
        std::min(SampleBytesOf(fileBytes), mediumBytes / kSectorBytes * kSectorBytes - at * kSectorBytes);
    // Rounded up to whole units of the drive: 1,536 bytes with 4,096-byte units read one
    // 4,096-byte unit.
    std::vector<uint8_t> buffer(size_t((sampleBytes + unit - 1) / unit * unit), 0);
    // The read runs without the lock, so a slow medium does not hold up the other ScannedSource
    // callers.
    const uint32_t delivered = ReadSectorsDelivered(drive, sector, buffer.data(), uint32_t(buffer.size()));
    QMutexLocker lock(&g_mutex);
    // A failing medium is asked a few times at most: each file's start is another failing read.
    if (delivered < sampleBytes) {
        ++g_failedSampleReads;
        g_identity.fingerprint.readsFailed = true;
    }
    // Only the delivered bytes are offered, so a short read yields a shorter sample or none.
    g_identity.fingerprint.add(at, buffer.data(), size_t(std::min<uint64_t>(delivered, sampleBytes)));
}

void NoteFailedSampleRead()
{
    QMutexLocker lock(&g_mutex);
    ++g_failedSampleReads;
    g_identity.fingerprint.readsFailed = true;
}

void NoteDiskSectors(uint8_t drive, uint64_t sector, const uint8_t *bytes, size_t size)
{
    const uint32_t unit = DriveSectorUnit(drive);
    uint64_t at = 0;
    if (!bytes || size < kSectorBytes || !SampleSector(sector, unit, at))
        return;
    const uint64_t count = size / kSectorBytes;
    {
        QMutexLocker lock(&g_mutex);
        const DiskStart &disk = g_identity.disk;
        // Only a scan that read the disk's first sector knows where its volume starts.
        if (disk.hasFirst ? disk.hasVolume || disk.volumeSector == 0 : at != 0)
            return;
    }
    // The medium size is asked for outside the lock; the state is checked again after relocking
    // because another thread may have kept the first sector meanwhile.
    const uint64_t mediumSectors = DriveMediumBytes(drive) / kSectorBytes;
    QMutexLocker lock(&g_mutex);
    DiskStart &disk = g_identity.disk;
    if (!disk.hasFirst && at == 0) {
        std::copy_n(bytes, kSectorBytes, disk.first.begin());
        disk.hasFirst = true;
        disk.mediumSectors = mediumSectors;
        // No volume placed by the table leaves both place and length 0, which later calls take as
        // nothing to keep.
        if (!FirstTableVolume(bytes, kSectorBytes, unit, disk.volumeSector, disk.volumeSectors))
            disk.volumeSector = disk.volumeSectors = 0;
    }
    // The volume's sector must lie in this read: a read at 0 of 8 sectors skips a volume at 2048,
    // and a later read from 2048 keeps it.
    if (disk.hasVolume || disk.volumeSector < at || disk.volumeSector - at >= count)
        return;
    std::copy_n(bytes + size_t(disk.volumeSector - at) * kSectorBytes, kSectorBytes, disk.volume.begin());
    disk.hasVolume = true;
}

Identity Current()
{
    QMutexLocker lock(&g_mutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return g_identity;
}

void Restore(const Identity &identity)
{
    QMutexLocker lock(&g_mutex);
    g_identity = identity;
    // The failed-read count starts again at zero, while the saved fingerprint's readsFailed flag
    // is kept as restored.
    g_failedSampleReads = 0;
}

} // namespace ScannedSource
