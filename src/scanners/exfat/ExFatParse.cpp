/*
 * Turns raw bytes into exFAT facts without doing any I/O. ParseExFatBoot copies the boot sector's
 * fields into a summary, CheckExFatBoot tests that summary rule by rule and returns the first rule
 * it breaks, and CheckExFatBootSector runs the two in that order. ParseExFatEntrySet reads one
 * entry set at a given offset of a directory buffer and tells where the scan of that buffer goes
 * on. Every field is read through ByteReader at offsets taken from the layout structs.
 */
#include "scanners/exfat/ExFatParse.h"

#include "scanners/exfat/ExFatLayout.h"

#include <algorithm>

using namespace exfat;

const char *ExFatBootVerdictText(ExFatBootVerdict verdict)
{
    switch (verdict) {
    case ExFatBootVerdict::Accepted:
        return "accepted";
    case ExFatBootVerdict::TooShort:
        return "shorter than a sector";
    case ExFatBootVerdict::NoVolumeLength:
        return "volume length 0";
    case ExFatBootVerdict::NoClusterCount:
        return "cluster count 0";
    case ExFatBootVerdict::SectorSize:
        return "sector size other than 512 bytes";
    case ExFatBootVerdict::ClusterSize:
        return "cluster size above 32 MiB";
    case ExFatBootVerdict::FatLength:
        return "FAT length 0 or a tenth of the volume or more";
    case ExFatBootVerdict::FatOutsideVolume:
        return "FAT not before the cluster heap";
    case ExFatBootVerdict::HeapOutsideVolume:
        return "cluster heap outside the volume";
    case ExFatBootVerdict::TooManyClusters:
        return "more clusters than the volume holds";
    }
    // A value outside the enumeration, such as one cast from an integer, gets an empty text.
    return "";
}

bool ParseExFatBoot(ByteReader sector, ExFatBootSummary &out)
{
    // Cleared first, so a short sector leaves a zeroed summary rather than an earlier sector's
    // fields.
    out = {};
    if (!sector.has(0, sizeof(BootSector)))
        return false;
    out.volumeLength = sector.u64le(offsetof(BootSector, VolumeLength));
    out.fatOffset = sector.u32le(offsetof(BootSector, FatOffset));
    out.fatLength = sector.u32le(offsetof(BootSector, FatLength));
    out.clusterHeapOffset = sector.u32le(offsetof(BootSector, ClusterHeapOffset));
    out.clusterCount = sector.u32le(offsetof(BootSector, ClusterCount));
    out.rootCluster = sector.u32le(offsetof(BootSector, FirstClusterOfRootDirectory));
    out.bytesPerSectorShift = sector.u8(offsetof(BootSector, BytesPerSectorShift));
    out.sectorsPerClusterShift = sector.u8(offsetof(BootSector, SectorsPerClusterShift));
    return true;
}

// Sectors per cluster come from their shift byte and the heap from its own field: dividing the
// volume length by the cluster count (what the heap's slack makes too large: 10 instead of 8 on an
// 8 MiB volume) would put every cluster in the wrong place.
ExFatBootVerdict CheckExFatBoot(const ExFatBootSummary &boot)
{
    if (boot.volumeLength == 0)
        return ExFatBootVerdict::NoVolumeLength;
    if (boot.clusterCount == 0)
        return ExFatBootVerdict::NoClusterCount;
    // The scanners address 512-byte sectors throughout.
    if (boot.bytesPerSectorShift != 9)
        return ExFatBootVerdict::SectorSize;
    // Clusters are at most 32 MiB: 2^25 bytes.
    if (boot.sectorsPerClusterShift > 25 - 9)
        return ExFatBootVerdict::ClusterSize;
    // The FAT must stay under a tenth of the volume: on a volume of 100,000 sectors the limit is
    // 10,000, so a FAT of 9,999 sectors passes and one of 10,000 is refused. A volume under 10
    // sectors refuses every FAT.
    if (boot.fatLength == 0 || boot.fatLength >= boot.volumeLength / 10)
        return ExFatBootVerdict::FatLength;
    // The sum is taken in 64 bits, so two large 32-bit fields cannot wrap round to a value below
    // the heap offset.
    if (boot.fatOffset == 0 || uint64_t(boot.fatOffset) + boot.fatLength > boot.clusterHeapOffset)
        return ExFatBootVerdict::FatOutsideVolume;
    if (boot.clusterHeapOffset >= boot.volumeLength)
        return ExFatBootVerdict::HeapOutsideVolume;
    // The check before this one guarantees the heap starts before the volume's end, so this
    // subtraction cannot wrap. For example, with 16,384 sectors, the heap at 2,048 and shift 3, at
    // most (16,384 - 2,048) >> 3 = 1,792 clusters fit, and 1,793 is refused.
    if (uint64_t(boot.clusterCount) > (boot.volumeLength - boot.clusterHeapOffset) >>
        boot.sectorsPerClusterShift)
        return ExFatBootVerdict::TooManyClusters;
    return ExFatBootVerdict::Accepted;
}

ExFatBootVerdict CheckExFatBootSector(ByteReader sector, ExFatBootSummary &out)
{
    if (!ParseExFatBoot(sector, out))
        return ExFatBootVerdict::TooShort;
    return CheckExFatBoot(out);
}

bool ParseExFatEntrySet(ByteReader dir, size_t offset, ExFatEntrySet &out)
{
    out = {};
    if (!dir.has(offset, kEntrySize))
        return false;
    // Any other byte, whether an end mark, a free slot or a stray secondary entry, starts no set
    // here.
    const uint8_t type = dir.u8(offset);
    if (type != kFile && type != kDeletedFile)
        return false;
    out.entryType = type;
    out.attributes = uint8_t(dir.u16le(offset + offsetof(FileEntry, FileAttributes)) & 0xFF);
    out.createTimestamp = dir.u32le(offset + offsetof(FileEntry, CreateTimestamp));
    out.modifyTimestamp = dir.u32le(offset + offsetof(FileEntry, LastModifiedTimestamp));
    // A set whose secondaries are all missing or foreign ends at its file entry.
    out.lastEntry = offset;

    unsigned secondaries = dir.u8(offset + offsetof(FileEntry, SecondaryCount));
    size_t units = 0; // name units taken; the name length is this set's own
    size_t at = offset + kEntrySize;
    // The loop stops when the secondary count runs out or the buffer does. A set cut off by the
    // buffer's end keeps what was read, and next points just past the last whole entry.
    for (; secondaries > 0 && dir.has(at, kEntrySize); --secondaries, at += kEntrySize) {
        const uint8_t kind = dir.u8(at);
        // A second stream entry in the same set overwrites the first one's fields.
        if (kind == kStream || kind == kDeletedStream) {
            out.hasStream = true;
            out.streamOffset = at;
            out.streamFlags = dir.u8(at + offsetof(StreamExtensionEntry, GeneralSecondaryFlags));
            out.nameLength = dir.u8(at + offsetof(StreamExtensionEntry, NameLength));
            out.validDataLength = dir.u64le(at + offsetof(StreamExtensionEntry, ValidDataLength));
            out.firstCluster = dir.u32le(at + offsetof(StreamExtensionEntry, FirstCluster));
        } else if (kind == kFileName || kind == kDeletedFileName) {
            // Takes as many name units as the stream's length still asks for, up to 15 an entry.
            // With a length of 20, the first entry gives 15, the second 5 and a third none. Name
            // entries met before the stream give none, since nameLength is still 0 there. Because
            // units never exceed nameLength, which is at most 255, the writes stay inside the
            // 261-unit array.
            const size_t wanted =
                std::min<size_t>(kNameUnitsPerEntry, out.nameLength > units ? out.nameLength - units : 0);
            for (size_t i = 0; i < wanted; ++i)
                out.name[units++] = char16_t(dir.u16le(at + offsetof(FileNameEntry, FileName) + 2 * i));
        } else {
            // next is left at this entry, so the scan of the cluster resumes on it.
            break;
        }
        out.lastEntry = at;
    }
    out.name[std::min(units, ExFatEntrySet::kNameUnits - 1)] = 0;
    out.next = at;
    return true;
}
