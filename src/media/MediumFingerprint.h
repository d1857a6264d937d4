#pragma once

// What tells a scanned medium apart from another of the same size in the same place. A card reader
// reports its own model and serial number whatever card it holds, and two cards formatted alike agree
// on their size, label and layout (and, where the formatter or camera writes none, on their volume
// serial too). What they do not share is the bytes of their files, which are what a resumed scan
// would save: so the first files a scan finds are sampled, each by a hash of its first sectors (up
// to kSampleSectors, as far as they were read and are not blank) with the place of those sectors.
// A resume reads the same sectors of the medium connected now and compares.
//
// Places count 512-byte sectors from the start of the medium as the scan read it (the disk, the
// volume's device, or the image file), so they are read again the same way whatever the scan's
// own sector size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

struct FingerprintSample
{
    uint64_t sector = 0; // first 512-byte sector
    uint8_t sectors = 0; // 1 to kSampleSectors
    uint64_t hash = 0;   // SampleHash of those sectors

    bool operator==(const FingerprintSample &) const = default;
};

struct MediumFingerprint
{
    static constexpr int kMaxSamples = 3;
    std::array<FingerprintSample, kMaxSamples> samples{};
    uint8_t count = 0;
    // Reads of the scan for a sample failed: a fingerprint with fewer samples than it wanted, or
    // none, is not the fingerprint of a medium whose files gave none.
    bool readsFailed = false;

    bool empty() const { return count == 0; }
    bool full() const { return count >= kMaxSamples; }
    // Adds the sample of `bytes` read at `sector` (512-byte units); nothing when the fingerprint is
    // full or the bytes give no sample (SampleSectors).
    void add(uint64_t sector, const uint8_t *bytes, size_t size);
    bool operator==(const MediumFingerprint &) const = default;
};

constexpr uint32_t kSampleSectors = 8;

// The volume that the first entry of the partition table in `first` (a disk's first sector) places,
// skipping empty, extended and GPT-protective entries: its first sector and length in 512-byte
// sectors, for a disk of `unit`-byte sectors. False where no entry places one.
bool FirstTableVolume(const uint8_t *first, size_t size, uint32_t unit, uint64_t &sector, uint64_t &sectors);

// The leading 512-byte sectors of `bytes` a sample takes: at most kSampleSectors whole ones, ending
// before the first blank one (every byte alike: what an unreadable sector reads as, or erased
// flash), which tells no medium from another.
uint32_t SampleSectors(const uint8_t *bytes, size_t size);
// The first 8 bytes of the SHA-256 of `bytes`, little-endian: fixed for good, as files keep it.
uint64_t SampleHash(const uint8_t *bytes, size_t size);

// How one sample compares with the medium read now.
enum class SampleMatch
{
    Same,
    Differs,
    Unknown, // its sectors did not all read: nothing is told by it
};
// Reads `sectors` 512-byte sectors from `sector` into `buffer` and gives the bytes delivered from its
// start, none of a sector known to fail.
using SampleReader = std::function<uint32_t(uint64_t sector, uint8_t *buffer, uint32_t sectors)>;
SampleMatch CompareSample(const FingerprintSample &sample, const SampleReader &read);
// The samples compared one after another until one differs: Differs when one does, Same when one is
// the same and none differs, Unknown when none could be read (or there are none).
SampleMatch CompareFingerprint(const MediumFingerprint &fingerprint, const SampleReader &read);

// What the samples told, each read once.
struct FingerprintMatch
{
    int same = 0;
    // Of those the same, the samples of kSampleSectors sectors: a file's first 4 KiB, past the
    // headers that files of one kind share (photos of one camera agree on their first hundreds of
    // bytes). A shorter sample may be no more than such a header, or a small file every card
    // formatted alike holds, and tells no file of this medium from another's.
    int wholeSame = 0;
    int differs = 0;

    SampleMatch verdict() const
    {
        return differs ? SampleMatch::Differs : same ? SampleMatch::Same : SampleMatch::Unknown;
    }
};
// The samples compared one after another: until one differs (`untilDiffers`, as CompareFingerprint),
// or all of them, which tells whether some still hold their bytes where others do not.
FingerprintMatch MatchFingerprint(const MediumFingerprint &fingerprint, const SampleReader &read,
                                  bool untilDiffers);

// What the last scan learned of the medium it scanned, for Save Scan Information, which reads
// nothing from the medium (the window's thread must not wait on a failing disk, and the medium in
// the reader may be another by then). A scan begins it anew; the file-system scanners note the boot
// sector they took; the scans note samples of the first files they find. A resume puts back what
// its file keeps, so a saved scan saved again keeps it. Safe from any thread.
namespace ScannedSource {

// What a scan of a whole disk read of the disk's start: its first sector, and the first sector of
// the volume that the first entry of its partition table places there, so that the serial of that
// volume can tell the disk's medium too. Places are 512-byte sectors from the disk's start.
struct DiskStart
{
    bool hasFirst = false;
    std::array<uint8_t, 512> first{};
    uint64_t mediumSectors = 0;
    uint64_t volumeSector = 0; // 0: the table places no volume
    uint64_t volumeSectors = 0;
    bool hasVolume = false;
    std::array<uint8_t, 512> volume{};
};

// The serial of the volume a disk holds, as a saved disk scan keeps it: read from the boot sector of
// a volume of `sectors` sectors at `sector` of the disk (512-byte units; 0: the disk has no table and
// starts with the volume), as the scanner of `kind` (a ScanStateKind) reads a boot sector.
struct DiskVolumeSerial
{
    uint8_t kind = 0; // 0: none kept
    uint8_t length = 0;
    uint64_t value = 0;
    uint64_t sector = 0;
    uint64_t sectors = 0;

    bool known() const { return kind != 0 && length != 0; }
    bool operator==(const DiskVolumeSerial &) const = default;
};

struct Identity
{
    bool hasBoot = false;
    std::array<uint8_t, 512> boot{}; // the boot sector the scan took (or its copy)
    // Without a boot sector (a resume): the serial the file kept, as stored (length 0: none).
    uint8_t serialLength = 0;
    uint64_t serial = 0;
    MediumFingerprint fingerprint;
    DiskStart disk;
    // Without the disk's start (a resume of a disk scan): what the file kept of its volume's serial.
    DiskVolumeSerial diskVolume;
};

void Begin();
void NoteBootSector(const uint8_t *sector, size_t size);
// True while the fingerprint takes samples: a scan asks before it reads anything for one. A scan
// whose sample reads failed kMaxFailedSampleReads times takes no more (a failing card would be
// asked once more for every file it holds) and keeps what it has.
constexpr int kMaxFailedSampleReads = 3;
bool WantsSample();
void NoteSample(uint64_t sector, const uint8_t *bytes, size_t size);
// A sample of a file of `fileBytes` found at `sector` of the medium of drive byte `drive` (in that
// medium's addressing unit, as ReadWriteSectors counts): from `bytes` the scan read there (`size` of
// them), or else read once, never a sector the read log knows unreadable nor one past the medium's
// end; a read that delivers less than the sample asks for counts as a failed one.
void NoteDriveSample(uint8_t drive, uint64_t sector, const uint8_t *bytes, size_t size, uint64_t fileBytes);
void SampleDriveSectors(uint8_t drive, uint64_t sector, uint64_t fileBytes);
// A read a sample needed first (an NTFS file's record) failed: it counts as a failed sample read.
void NoteFailedSampleRead();
// `size` bytes a scan of the disk of drive byte `drive` read from its sector `sector` (in that
// disk's addressing unit): the disk's start is kept from them (DiskStart), from a scan that read
// from the disk's first sector on. Reads nothing.
void NoteDiskSectors(uint8_t drive, uint64_t sector, const uint8_t *bytes, size_t size);
Identity Current();
void Restore(const Identity &identity);

} // namespace ScannedSource
