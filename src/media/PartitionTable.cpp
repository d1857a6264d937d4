#include "media/PartitionTable.h"

#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/FatMediaByte.h"
#include "media/SectorAccess.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

uint64_t g_nPartitionTableSector = 0;
uint64_t g_nExtendedBase = 0;
uint16_t g_nImageVolumeCount = 0;

namespace {

constexpr uint32_t kUnit = kImageSectorUnit;

using Sector = std::array<uint8_t, kUnit>;

uint64_t SatAdd(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

uint64_t SatMul(uint64_t a, uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// Image sectors in one sector of a disk of 4,096-byte sectors.
constexpr uint64_t kLargeSectorFactor = 4096 / kUnit;

// How far before a partition's end the copy of an NTFS volume shorter than it is looked for, at
// most: what a listing reads for it stays small whatever the partition's size.
constexpr uint64_t kNtfsCopySearchBytes = uint64_t(16) << 20;

// A count of a volume's own sectors of `bytesPerSector` bytes in the image's sectors: none for a
// sector size no FAT, exFAT or NTFS volume has (512, 1,024, 2,048 or 4,096 bytes).
std::optional<uint64_t> ImageSectorsOf(uint64_t count, uint32_t bytesPerSector)
{
    if (bytesPerSector < kUnit || bytesPerSector > 4096 || (bytesPerSector & (bytesPerSector - 1)) != 0)
        return std::nullopt;
    const uint64_t factor = bytesPerSector / kUnit;
    return count > UINT64_MAX / factor ? UINT64_MAX : count * factor;
}

// The same for a sector size given as its power of two (exFAT's shift byte).
std::optional<uint64_t> ImageSectorsOfShift(uint64_t count, uint8_t shift)
{
    if (shift < 9 || shift > 12)
        return std::nullopt;
    return ImageSectorsOf(count, uint32_t(1) << shift);
}

bool Has(const Sector &b, size_t at, const char *text)
{
    return ByteReader(b.data(), b.size()).equals(at, text, std::strlen(text));
}

bool IsFatType(uint8_t t)
{
    return t == MbrType::Fat12 || t == MbrType::Fat16Small || t == MbrType::Fat16 || t == MbrType::Fat32 ||
           t == MbrType::Fat32Lba || t == MbrType::Fat16Lba;
}
bool IsNtfsClassType(uint8_t t)
{
    return t == MbrType::Ntfs || t == MbrType::DynamicDisk || t == MbrType::FatVolumeSet ||
           t == MbrType::NtfsVolumeSet;
}
bool IsExtendedType(uint8_t t)
{
    return t == MbrType::Extended || t == MbrType::ExtendedLba;
}
// Types that stand for a FAT, exFAT or NTFS volume: the walk lists them whatever they hold.
bool IsVolumeType(uint8_t t)
{
    return IsFatType(t) || IsNtfsClassType(t);
}
// Types whose volume is listed only where its boot sector names a file system the walk reads.
bool IsNamedByBootType(uint8_t t)
{
    return t == MbrType::Linux || t == MbrType::RecoveryNtfs;
}
// Types whose entries tell the unit the table counts (those the walk may list).
bool IsWeighedType(uint8_t t)
{
    return IsVolumeType(t) || IsNamedByBootType(t);
}

// A FAT boot sector by its parameter block (formatters other than Microsoft's write their own OEM
// name): a jump, a sector size a volume has, a cluster of a power of two sectors, reserved sectors,
// one FAT at least and a media byte.
bool IsFatBootSector(const Sector &b)
{
    const ByteReader bytes(b.data(), b.size());
    const uint16_t sectorSize = bytes.u16le(11);
    const uint8_t spc = b[13];
    return (b[0] == 0xEB || b[0] == 0xE9) && ImageSectorsOf(1, sectorSize).has_value() && spc != 0 &&
           (spc & (spc - 1)) == 0 && bytes.u16le(14) != 0 && b[16] != 0 &&
           IsFatMediaByte(b[kBootMediaByteOffset]);
}

// The sector size a boot sector of a file system the walk reads gives itself; 0 for any other sector.
uint32_t BootSectorSize(const Sector &b)
{
    const ByteReader bytes(b.data(), b.size());
    if (Has(b, 3, "EXFAT"))
        return b[108] >= 9 && b[108] <= 12 ? uint32_t(1) << b[108] : 0;
    if (Has(b, 3, "NTFS") || IsFatBootSector(b))
        return bytes.u16le(11);
    return 0;
}

// Whether a boot sector is one of a volume of sectors of `factor` image sectors: formatted on a disk
// of such sectors, or with them where a formatter was told so (mkntfs -s). The partition offset
// exFAT keeps (at 64) and the hidden sectors of FAT and NTFS (at 28) are not read: formatters fill
// them in units of their own choosing (mkfs.fat in 512-byte sectors on a disk of 4,096-byte ones),
// with 0 when they format a volume apart, and a volume moved keeps them stale.
bool HasSectorsOf(const Sector &b, uint64_t factor)
{
    return BootSectorSize(b) == factor * kUnit;
}

// Whether a boot sector is one of a volume of any sector size a volume has: a disk of 512-byte
// sectors can hold volumes of larger ones.
bool IsVolumeBootSector(const Sector &b)
{
    return ImageSectorsOf(1, BootSectorSize(b)).has_value();
}

// The image sectors a boot sector gives its volume, counted in its own sectors (NTFS with its last
// sector, which its count leaves out); 0 where it gives none.
uint64_t BootVolumeSectors(const Sector &b)
{
    const ByteReader bytes(b.data(), b.size());
    if (Has(b, 3, "EXFAT"))
        return ImageSectorsOfShift(bytes.u64le(72), b[108]).value_or(0);
    if (Has(b, 3, "NTFS"))
        return ImageSectorsOf(SatAdd(bytes.u64le(40), 1), bytes.u16le(11)).value_or(0);
    if (IsFatBootSector(b))
        return ImageSectorsOf(bytes.u16le(19) ? bytes.u16le(19) : bytes.u32le(32), bytes.u16le(11))
            .value_or(0);
    return 0;
}

// Whose volume the boot sector at an image sector is, where an entry read in 4,096-byte sectors
// (of `largeLength` image sectors) and another read in 512-byte ones (of `smallLength`) both start
// there. A volume of other sectors than 4,096 bytes is none of a disk of such sectors. Otherwise
// the volume's own length tells where it fits one entry only (it does not run past the partition
// it was formatted in); a volume that fits both, or neither (a partition shrunk, a damaged count),
// may be either's.
enum class BootOwner
{
    SmallEntry,
    LargeEntry,
    Either,
};

BootOwner OwnerOfSharedBoot(const Sector &b, uint64_t largeLength, uint64_t smallLength)
{
    if (!HasSectorsOf(b, kLargeSectorFactor))
        return BootOwner::SmallEntry;
    const uint64_t own = BootVolumeSectors(b);
    const bool large = own != 0 && own <= largeLength;
    const bool small = own != 0 && own <= smallLength;
    if (large == small)
        return BootOwner::Either;
    return large ? BootOwner::LargeEntry : BootOwner::SmallEntry;
}

// How far a volume's own length is from an entry's, in image sectors: the entry it fits closer is
// the partition it was formatted in, as formatters fill their partitions.
uint64_t LengthGap(const Sector &b, uint64_t entryLength)
{
    const uint64_t own = BootVolumeSectors(b);
    return own > entryLength ? own - entryLength : entryLength - own;
}

// Where one entry lands in one reading of the table, and what it finds there; positions and
// lengths in image sectors.
struct PlacedEntry
{
    uint8_t type = 0;
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t ownSectors = 0; // the entry's count, in the reading's sectors
    bool primary = false;    // of the table in the image's first sector, which both readings share
    bool onImage = false;    // it starts and ends on the image
    bool boot = false;       // a boot sector of a volume the walk reads lies at its start
    // Whose volume that boot sector is, where it counts for a unit (see OwnerOfSharedBoot).
    std::optional<BootOwner> owner;
    // Where it may be either's: how far its length is from this entry's, and from the other's.
    uint64_t gapHere = 0;
    uint64_t gapOther = 0;
    bool copy = false; // no boot sector, but its volume's copy where this reading's unit puts it
    bool fat = false;  // no boot sector and no copy, but a FAT begins in the sectors after it
};

// One reading of the table and its chain: in sectors of `factor` image sectors, whose entries'
// boot sectors count where their owner is `own`.
struct Reading
{
    uint64_t factor = 1;
    BootOwner own = BootOwner::SmallEntry;
    std::vector<PlacedEntry> entries;

    int count() const
    {
        return int(std::count_if(entries.cbegin(), entries.cend(),
                                 [this](const PlacedEntry &p) { return p.owner == own; }));
    }
    int copies() const
    {
        return int(std::count_if(entries.cbegin(), entries.cend(), [](const PlacedEntry &p) { return p.copy; }));
    }
    bool allOnImage() const
    {
        return std::all_of(entries.cbegin(), entries.cend(), [](const PlacedEntry &p) { return p.onImage; });
    }
    // Entries of the first table, of a FAT or NTFS type, that find no volume of their own: no boot
    // sector of theirs or of either's, no copy and no FAT. The first table's entries are the same
    // in both readings; those of an extended chain are not (read in the other unit, a chain may
    // not be there at all).
    int empty() const
    {
        return int(std::count_if(entries.cbegin(), entries.cend(), [this](const PlacedEntry &p) {
            return p.primary && IsVolumeType(p.type) && p.owner != own &&
                   p.owner != BootOwner::Either && !p.copy && !p.fat;
        }));
    }
    // Boot sectors left to neither that this reading's entry fits closer than the other's.
    int closerFits() const
    {
        return int(std::count_if(entries.cbegin(), entries.cend(), [](const PlacedEntry &p) {
            return p.owner == BootOwner::Either && p.gapHere < p.gapOther;
        }));
    }
};

VolumeDetail NewImageVolume()
{
    VolumeDetail volume;
    volume.Letter = 0;
    volume.IoDrive = 0;
    volume.BytesPerSector = kUnit;
    return volume;
}

void SetFileSystemByType(VolumeDetail &volume)
{
    const uint8_t t = volume.PartitionType;
    if (IsNtfsClassType(t)) {
        SetFieldText(volume.FileSystemName, QStringLiteral("NTFS"));
        volume.FsFamily = FsFamilyCode::Ntfs;
    } else if (t == PartitionTypeCode::ExFat) {
        SetFieldText(volume.FileSystemName, QStringLiteral("exFAT"));
        volume.FsFamily = FsFamilyCode::ExFat;
    } else {
        SetFieldText(volume.FileSystemName,
                     t == FatKindCode::Fat32 ? QStringLiteral("FAT32") : QStringLiteral("FAT"));
        volume.FsFamily = FsFamilyCode::Fat;
    }
}

// Where a walk over a table and its extended chain is: the table being walked and the start of the
// first extended partition met (the walk's state, see PartitionTable.h), and the tables already
// walked (a looping chain ends).
struct ChainState
{
    uint64_t &table;
    uint64_t &extendedBase;
    std::set<uint64_t> walked;
};

// One walk over an image: the open image and the volumes found so far.
struct Walk
{
    SectorSource *image = nullptr;
    uint64_t imageSectors = 0; // of the image's sectors, without the records that follow them
    // Image sectors in a sector of the disk the table was written for: its entries count those.
    uint64_t unit = 1;
    std::vector<VolumeDetail> found;

    // One sector of the image; past the end it reads as zeros.
    Sector read(uint64_t sector) const
    {
        Sector buffer{};
        ReadSourceSectors(image, sector, buffer.data(), kUnit);
        return buffer;
    }

    // The copy of the boot sector of a volume of `sectors` at image sector `start` whose first one
    // names nothing, when its sectors are `factor` image sectors long: a volume formatted on a disk
    // has sectors of the disk's size, and keeps its copies at those. An NTFS volume formatted
    // shorter than its partition keeps its copy in its own last sector, before the partition's end:
    // it is looked for where a volume up to a sixteenth of the partition shorter (at most
    // kNtfsCopySearchBytes shorter) keeps it, which is one sector more than that sixteenth.
    BackupBootSector findBackup(uint64_t start, uint64_t sectors, uint64_t factor) const
    {
        const uint32_t sectorSize = uint32_t(factor * kUnit);
        const uint64_t shorter = std::min<uint64_t>(sectors / 16, kNtfsCopySearchBytes / sectorSize);
        const uint64_t tail = shorter + 1;
        return FindBackupBootSector(
            [this, start, factor](uint64_t sector, uint8_t *buffer, uint32_t count) {
                const uint64_t at = SatMul(sector, factor);
                return at <= UINT64_MAX - start &&
                       ReadSourceSectors(image, start + at, buffer, uint32_t(count * factor * kUnit));
            },
            sectors, sectorSize, tail);
    }

    // The image sector where a sector of the table's disk begins.
    uint64_t imageSector(uint64_t diskSector) const { return SatMul(diskSector, unit); }

    template<typename Visit>
    bool visitChain(uint64_t tableSector, uint64_t factor, int depth, ChainState &state, Visit &visit) const;
    // The same over the image's table and its whole chain, apart from the walk's state.
    template<typename Visit> void visitWholeTable(uint64_t factor, Visit &visit) const
    {
        uint64_t table = 0;
        uint64_t extendedBase = 0;
        ChainState state{table, extendedBase, {}};
        visitChain(0, factor, 0, state, visit);
    }
    std::map<uint64_t, uint64_t> entryPlaces(uint64_t factor) const;
    PlacedEntry place(const PartitionTableEntry &e, uint64_t start, uint64_t factor) const;
    void findCopies(Reading &reading) const;
    void findFats(Reading &reading) const;
    std::optional<uint64_t> unitByWhatElseTells(Reading &small, Reading &large) const;
    void chooseUnit();
    bool listed(const PartitionTableEntry &e, uint64_t start) const;
    void addTableEntry(const PartitionTableEntry &e, uint64_t start);
    bool addBootSectorVolume(const Sector &b);
    void addBackupBootVolume();
    void walkTable(uint64_t tableSector);
};

// Calls `visit(entry, start, depth)` for each entry of the table at `tableSector` (a sector of the
// table's disk, of `factor` image sectors) that is no extended one and not empty, and for those of the
// chain its extended entries lead to, in walk order; `start` is the entry's first sector of the
// disk. Entries are relative to their table, links to further extended boot records to the first
// extended partition. True when `visit` took an entry of this very table (not of its chain).
template<typename Visit>
bool Walk::visitChain(uint64_t tableSector, uint64_t factor, int depth, ChainState &state, Visit &visit) const
{
    if (depth >= kMaxPartitionTableDepth || !state.walked.insert(tableSector).second)
        return false;
    const Sector sector = read(SatMul(tableSector, factor));
    std::array<PartitionTableEntry, 4> entries;
    ParsePartitionTable(sector.data(), sector.size(), entries);

    bool taken = false;
    for (const PartitionTableEntry &e : entries) {
        if (IsExtendedType(e.Type)) {
            uint64_t nested = 0;
            if (state.extendedBase == 0) {
                state.extendedBase = e.StartSector;
                nested = state.table + e.StartSector;
            } else {
                nested = state.extendedBase + e.StartSector;
            }
            const uint64_t saved = state.table;
            state.table = nested;
            visitChain(nested, factor, depth + 1, state, visit);
            state.table = saved;
        } else if (e.Type != 0 && visit(e, SatAdd(state.table, e.StartSector), depth)) {
            taken = true;
        }
    }
    return taken;
}

// Where the entries of the image's table and its whole extended chain start (each that is no
// extended one and not empty, whatever its type) when read in sectors of `factor` image sectors,
// with the longest length of those starting there; both in image sectors.
std::map<uint64_t, uint64_t> Walk::entryPlaces(uint64_t factor) const
{
    std::map<uint64_t, uint64_t> places;
    auto note = [&](const PartitionTableEntry &e, uint64_t start, int) {
        uint64_t &length = places[SatMul(start, factor)];
        length = std::max(length, SatMul(e.SectorCount, factor));
        return false;
    };
    visitWholeTable(factor, note);
    return places;
}

// An image keeps no sector size of the disk it was made of, and a disk of 4,096-byte sectors
// counts its table's entries in those. The entries tell: read in the unit the disk had, they find
// the boot sectors of their volumes. A disk of 4,096-byte sectors holds volumes of such sectors
// only; one of 512-byte sectors holds volumes of any (mkntfs -s 4096). Each entry of a type the
// walk lists counts for 4,096-byte sectors where, read so, it finds a boot sector of a volume of
// such sectors, and for 512-byte sectors where, read so, it finds one of any volume, whatever the
// volume's length (a partition grown after formatting, a volume formatted shorter or a damaged
// count alike). The unit for which more entries count holds.
//
// An entry read eight times too far, or eight times too near, can land on the boot sector of
// another entry's volume: where an entry read in 4,096-byte sectors starts at the sector another
// starts at in 512-byte sectors, the boot sector there counts for the entry whose volume it is by
// its length (OwnerOfSharedBoot), and for neither where it may be either's.
//
// Where as many entries count for each unit, the rest of what each reading finds tells
// (unitByWhatElseTells). Only where nothing does are boot sectors of 4,096-byte sectors left to
// neither taken for what a disk of such sectors holds, not for volumes of 4,096-byte sectors
// formatted on purpose on a disk of 512-byte ones; without them 512 stays.
void Walk::chooseUnit()
{
    const std::map<uint64_t, uint64_t> small = entryPlaces(1);
    const std::map<uint64_t, uint64_t> large = entryPlaces(kLargeSectorFactor);
    const auto lengthAt = [](const std::map<uint64_t, uint64_t> &places,
                             uint64_t at) -> std::optional<uint64_t> {
        const auto found = places.find(at);
        if (at == 0 || found == places.end())
            return std::nullopt;
        return found->second;
    };
    Reading smallReading{1, BootOwner::SmallEntry, {}};
    Reading largeReading{kLargeSectorFactor, BootOwner::LargeEntry, {}};

    // Where each entry lands in `reading`, and whose the boot sector there is; `other` holds where
    // the other reading's entries start, with their lengths.
    const auto placeIn = [&](Reading &reading, const std::map<uint64_t, uint64_t> &other) {
        const bool large = reading.factor == kLargeSectorFactor;
        return [this, &reading, &other, &lengthAt, large](const PartitionTableEntry &e, uint64_t start,
                                                          int depth) {
            PlacedEntry placed = place(e, start, reading.factor);
            placed.primary = depth == 0;
            const Sector boot = read(placed.start);
            if (IsWeighedType(e.Type) && IsVolumeBootSector(boot)) {
                placed.boot = true;
                // A volume of other sectors than 4,096 bytes is none a disk of such sectors holds.
                placed.owner =
                    large && !HasSectorsOf(boot, kLargeSectorFactor) ? BootOwner::SmallEntry : reading.own;
                const std::optional<uint64_t> length = lengthAt(other, placed.start);
                if (placed.owner == reading.own && length) {
                    placed.owner = large ? OwnerOfSharedBoot(boot, placed.length, *length)
                                         : OwnerOfSharedBoot(boot, *length, placed.length);
                    placed.gapHere = LengthGap(boot, placed.length);
                    placed.gapOther = LengthGap(boot, *length);
                }
            }
            reading.entries.push_back(placed);
            return false;
        };
    };
    auto placeSmall = placeIn(smallReading, large);
    visitWholeTable(1, placeSmall);
    auto placeLarge = placeIn(largeReading, small);
    visitWholeTable(kLargeSectorFactor, placeLarge);

    const int smallCount = smallReading.count();
    const int largeCount = largeReading.count();
    if (largeCount != smallCount) {
        unit = largeCount > smallCount ? kLargeSectorFactor : 1;
        return;
    }
    if (const std::optional<uint64_t> told = unitByWhatElseTells(smallReading, largeReading)) {
        unit = *told;
        return;
    }
    const bool leftToNeither = std::any_of(largeReading.entries.cbegin(), largeReading.entries.cend(),
                                           [](const PlacedEntry &p) { return p.owner == BootOwner::Either; });
    unit = leftToNeither ? kLargeSectorFactor : 1;
}

// Where an entry lands read in sectors of `factor` image sectors.
PlacedEntry Walk::place(const PartitionTableEntry &e, uint64_t start, uint64_t factor) const
{
    PlacedEntry placed;
    placed.type = e.Type;
    placed.start = SatMul(start, factor);
    placed.length = SatMul(e.SectorCount, factor);
    placed.ownSectors = e.SectorCount;
    placed.onImage = placed.start < imageSectors && placed.length <= imageSectors - placed.start;
    return placed;
}

// What else tells the unit where as many entries find their boot sectors in either reading, in
// this order:
//   - the copies of lost volumes: an entry of a FAT or NTFS type that finds no boot sector, read
//     in the unit its disk had, finds the copy its volume keeps; read in the other unit it lands
//     where that copy is not;
//   - the image's end: an image holds its whole disk, so a reading that places an entry past its
//     end, where the other places every entry on it, is not the disk's;
//   - entries that find nothing: an entry of a FAT or NTFS type stands for a volume, so a reading
//     in which more of the first table's such entries find no volume of their own (no boot sector,
//     no copy, and no FAT after it, which FAT12 and FAT16 volumes that keep no copy leave) is not
//     the disk's (a Linux entry may hold anything);
//   - the lengths of volumes that may be either entry's: formatters fill their partitions, so the
//     entry whose length is closer to the volume's is its partition.
// Nothing where none of these tells.
std::optional<uint64_t> Walk::unitByWhatElseTells(Reading &small, Reading &large) const
{
    const auto choose = [](int forSmall, int forLarge) -> std::optional<uint64_t> {
        if (forSmall == forLarge)
            return std::nullopt;
        return forLarge > forSmall ? kLargeSectorFactor : 1;
    };
    findCopies(small);
    findCopies(large);
    if (const auto told = choose(small.copies(), large.copies()))
        return told;
    if (const auto told = choose(small.allOnImage() ? 1 : 0, large.allOnImage() ? 1 : 0))
        return told;
    findFats(small);
    findFats(large);
    if (const auto told = choose(large.empty(), small.empty()))
        return told;
    return choose(small.closerFits(), large.closerFits());
}

// The copies of the volumes whose entries of a FAT or NTFS type find no boot sector in a reading:
// of volumes of the reading's sectors, and in 512-byte sectors also of volumes of 4,096-byte ones,
// which a disk of 512-byte sectors holds too. A Linux or recovery entry's copies are not looked at
// (its listing does not look at them either).
void Walk::findCopies(Reading &reading) const
{
    for (PlacedEntry &placed : reading.entries) {
        if (placed.boot || placed.start >= imageSectors || !IsVolumeType(placed.type))
            continue;
        placed.copy = findBackup(placed.start, placed.ownSectors, reading.factor).kind != BackupBootKind::None;
        if (!placed.copy && reading.factor == 1)
            placed.copy = findBackup(placed.start, placed.ownSectors / kLargeSectorFactor, kLargeSectorFactor)
                              .kind != BackupBootKind::None;
    }
}

// Where the first table's entries of a FAT or NTFS type find neither a boot sector nor a copy:
// whether a FAT begins at one of the sectors after their start, up to 64 KiB on (reserved sectors
// come before it). Its first entry holds the media byte and ones (F8 FF FF); a sector of only ones
// (erased flash) is none. In 512-byte sectors every 512-byte sector is looked at, as a disk of
// such sectors holds volumes of larger ones.
void Walk::findFats(Reading &reading) const
{
    constexpr uint32_t kLook = 64 * 1024;
    std::vector<uint8_t> bytes(kLook);
    for (PlacedEntry &placed : reading.entries) {
        if (!placed.primary || placed.boot || placed.copy || placed.start >= imageSectors ||
            !IsVolumeType(placed.type))
            continue;
        std::fill(bytes.begin(), bytes.end(), 0);
        ReadSourceSectors(image, placed.start, bytes.data(), kLook);
        const ByteReader look(bytes.data(), bytes.size());
        const size_t step = size_t(reading.factor) * kUnit;
        for (size_t at = step; at + 3 <= bytes.size() && !placed.fat; at += step) {
            const uint8_t media = look.u8(at);
            placed.fat = media != 0xFF && IsFatMediaByte(media) && look.u8(at + 1) == 0xFF &&
                         look.u8(at + 2) == 0xFF;
        }
    }
}

// Whether the walk lists the entry that starts at sector `start` of the table's disk: one of a FAT
// or NTFS type whatever it holds, one of a Linux or recovery type only where its boot sector names
// a file system the walk reads (its copies are not looked at: a Linux volume made over an older
// one can keep them).
bool Walk::listed(const PartitionTableEntry &e, uint64_t start) const
{
    if (IsVolumeType(e.Type))
        return true;
    return IsNamedByBootType(e.Type) && BootSectorSize(read(imageSector(start))) != 0;
}

void Walk::addTableEntry(const PartitionTableEntry &e, uint64_t start)
{
    VolumeDetail volume = NewImageVolume();
    volume.StartSector = imageSector(start);
    volume.TotalSectors = SatMul(e.SectorCount, unit);
    volume.EndSector = SatAdd(volume.StartSector, volume.TotalSectors);
    volume.PartitionType = e.Type;
    bool named = true;
    // Where the volume's boot sector says what it is, that holds over the type byte.
    const Sector boot = read(volume.StartSector);
    const ByteReader bytes(boot.data(), boot.size());
    if (Has(boot, 3, "NTFS")) {
        // The volume's count is of its own sectors; a sector size no volume has leaves the
        // partition's end.
        if (const std::optional<uint64_t> own = ImageSectorsOf(bytes.u64le(40), bytes.u16le(11)))
            volume.EndSector = SatAdd(volume.StartSector, *own);
        volume.PartitionType = PartitionTypeCode::Ntfs;
    } else if (Has(boot, 3, "EXFAT")) {
        volume.PartitionType = PartitionTypeCode::ExFat;
    } else if (IsFatType(e.Type)) {
        const bool fat32 = e.Type == MbrType::Fat32 || e.Type == MbrType::Fat32Lba;
        volume.PartitionType = e.Type == MbrType::Fat12 ? FatKindCode::Fat12
                               : fat32                  ? FatKindCode::Fat32
                                                        : FatKindCode::Fat16;
    } else if (Has(boot, 3, "MS")) {
        volume.PartitionType = int16_t(bytes.u16le(14)) >= 32 ? FatKindCode::Fat32 : FatKindCode::Fat16;
    } else if (IsFatBootSector(boot)) {
        // A FAT32 boot sector leaves the 16-bit FAT size 0.
        volume.PartitionType = bytes.u16le(22) == 0 ? FatKindCode::Fat32 : FatKindCode::Fat16;
    } else {
        // The boot sector names nothing: a copy of it may.
        const BackupBootSector backup = findBackup(volume.StartSector, e.SectorCount, unit);
        if (backup.kind == BackupBootKind::Ntfs) {
            volume.EndSector = SatAdd(volume.StartSector, SatMul(backup.volumeSectors - 1, unit));
            volume.PartitionType = PartitionTypeCode::Ntfs;
        } else if (backup.kind == BackupBootKind::ExFat) {
            volume.PartitionType = PartitionTypeCode::ExFat;
        } else if (backup.kind == BackupBootKind::Fat32) {
            volume.PartitionType = FatKindCode::Fat32;
        } else {
            named = false;
        }
    }
    if (named) {
        SetFileSystemByType(volume);
    } else {
        // The type byte says NTFS or exFAT (or a volume set) alike: listed as the drive list lists
        // a volume of unknown file system, the volume gets the sector scan whatever it holds.
        SetFieldText(volume.FileSystemName, QStringLiteral("RAW"));
        volume.FsFamily = FsFamilyCode::ExFat;
    }
    SetFieldText(volume.TypeText, QStringLiteral("FIXED_IMG"));
    found.push_back(volume);
}

// The image has no partition table: its first sector may be a volume's boot sector. False when
// it is none (a boot sector refused for its cluster size is one). Its counts are of its own
// sectors (bytes per sector at 11, exFAT's shift at 108); a volume whose sector size is none a
// volume has runs to the image's end, so that no part of it is left out of its scan.
bool Walk::addBootSectorVolume(const Sector &b)
{
    const ByteReader bytes(b.data(), b.size());
    const auto own = [&bytes](uint64_t count) {
        return ImageSectorsOf(count, bytes.u16le(11)).value_or(UINT64_MAX);
    };
    const bool fatLike =
        (b[17] == 0 || b[510] == 0) && (b[18] == 0 || b[18] == 2) && IsFatMediaByte(b[kBootMediaByteOffset]);
    if (fatLike) {
        const uint8_t spc = b[13];
        if (spc != 4 && spc != 8 && spc != 16 && spc != 32 && spc != 64 && spc != 128)
            return true;
        VolumeDetail volume = NewImageVolume();
        volume.StartSector = 0;
        // Small FAT volumes (FAT32 ones too, when the count fits) keep their sector count in the
        // 16-bit field and leave the 32-bit one 0.
        const uint64_t fatSectors = bytes.u16le(19) ? bytes.u16le(19) : bytes.u32le(32);
        if (Has(b, 82, "FAT32")) {
            volume.TotalSectors = own(fatSectors);
            volume.PartitionType = FatKindCode::Fat32;
            SetFieldText(volume.FileSystemName, QStringLiteral("FAT32"));
        } else if (Has(b, 54, "FAT16")) {
            volume.TotalSectors = own(fatSectors);
            volume.PartitionType = FatKindCode::Fat16;
            SetFieldText(volume.FileSystemName, QStringLiteral("FAT16"));
        } else if (Has(b, 3, "NTFS")) {
            // The scanner walks 512-byte sectors only: for others it reads the boot sector itself,
            // refuses it and scans the volume's sectors.
            if (bytes.u16le(11) == kUnit) {
                volume.SectorsPerCluster = spc;
                volume.MftStartSector = uint64_t(spc) * bytes.u64le(48);
            }
            // The boot sector's count leaves out the backup boot sector at the volume's end.
            volume.TotalSectors = own(SatAdd(bytes.u64le(40), 1));
            volume.EndSector = volume.TotalSectors;
            volume.PartitionType = PartitionTypeCode::Ntfs;
            SetFileSystemByType(volume);
            SetFieldText(volume.TypeText, QStringLiteral("FIXED_IMG"));
            found.push_back(volume);
            return true;
        } else if (Has(b, 54, "FAT12")) {
            volume.TotalSectors = own(fatSectors);
            volume.PartitionType = FatKindCode::Fat12;
            SetFieldText(volume.FileSystemName, QStringLiteral("FAT12"));
        } else {
            // A FAT-like boot sector without a label: the FAT scanner reads its kind itself.
            volume.TotalSectors = own(fatSectors);
            volume.PartitionType = FatKindCode::Fat16;
            SetFieldText(volume.FileSystemName, QStringLiteral("FAT"));
        }
        volume.EndSector = volume.TotalSectors;
        volume.FsFamily = FsFamilyCode::Fat;
        found.push_back(volume);
        return true;
    }
    if (Has(b, 3, "EXFAT")) {
        VolumeDetail volume = NewImageVolume();
        volume.StartSector = 0;
        volume.TotalSectors = ImageSectorsOfShift(bytes.u64le(72), bytes.u8(108)).value_or(UINT64_MAX);
        volume.EndSector = volume.TotalSectors;
        volume.PartitionType = PartitionTypeCode::None;
        volume.FsFamily = FsFamilyCode::ExFat;
        SetFieldText(volume.FileSystemName, QStringLiteral("exFAT"));
        found.push_back(volume);
        return true;
    }
    return false;
}

// No boot sector at the image's start: a volume that lost it is found by its copy, which gives the
// fields the first boot sector would have given (the copies repeat it byte for byte).
void Walk::addBackupBootVolume()
{
    const BackupBootSector backup = findBackup(0, imageSectors, 1);
    if (backup.kind != BackupBootKind::None)
        addBootSectorVolume(read(backup.sector));
}

void Walk::walkTable(uint64_t tableSector)
{
    ChainState state{g_nPartitionTableSector, g_nExtendedBase, {}};
    auto add = [this](const PartitionTableEntry &e, uint64_t start, int) {
        if (!listed(e, start))
            return false;
        addTableEntry(e, start);
        return true;
    };
    // Only the sector the walk started at can be a volume's boot sector; an extended boot record
    // that holds no volume is not one.
    if (!visitChain(tableSector, unit, 0, state, add) && !addBootSectorVolume(read(imageSector(tableSector))))
        addBackupBootVolume();
}

} // namespace

bool ParsePartitionTable(const uint8_t *sector, size_t length, std::array<PartitionTableEntry, 4> &entries)
{
    if (!sector || length < 512)
        return false;
    const ByteReader bytes(sector, length);
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = 446 + 16 * i;
        entries[i] = PartitionTableEntry{bytes.u8(at + 4), bytes.u32le(at + 8), bytes.u32le(at + 12)};
    }
    return true;
}

std::vector<VolumeDetail> ParsePartitionTable(const QString &path, uint64_t tableSector,
                                              uint64_t imageSectors)
{
    if (tableSector == 0)
        g_nImageVolumeCount = 0;
    const auto image = OpenImageFile(path);
    if (!image)
        return {};
    const uint64_t fileSectors = image->size() / kUnit;
    if (imageSectors == 0 || imageSectors > fileSectors)
        imageSectors = fileSectors;
    Walk walk;
    walk.image = image.get();
    walk.imageSectors = imageSectors;
    if (tableSector == 0)
        walk.chooseUnit();
    walk.walkTable(tableSector);

    // A table read from noise can place a volume anywhere: what lies past the image's end is not
    // there to scan.
    std::vector<VolumeDetail> volumes;
    for (VolumeDetail &volume : walk.found) {
        if (volume.StartSector >= imageSectors)
            continue;
        volume.TotalSectors = std::min(volume.TotalSectors, imageSectors - volume.StartSector);
        volume.EndSector = std::min(volume.EndSector, imageSectors);
        ++g_nImageVolumeCount;
        SetFieldText(volume.RootPath, QString::asprintf("%s %d", "IMG_Volume", int(g_nImageVolumeCount)));
        volumes.push_back(volume);
    }
    return volumes;
}

uint32_t GetPartitionRelativeSector(const uint8_t *entry)
{
    return entry ? ByteReader(entry, 16).u32le(8) : 0;
}

void ResetPartitionWalk()
{
    g_nPartitionTableSector = 0;
    g_nExtendedBase = 0;
}
