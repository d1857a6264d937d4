// libFuzzer entry: the copies of a lost boot sector. The input is the start of a volume and its
// last sector: the search for a copy runs over it with the size known, unknown and given by the
// input, and each check runs on the bytes where its copy would lie and on the input's own start
// (whether the copy describes the volume, too, read from the input, also with the sectors the
// control bytes name failing);
// an exFAT region is also checked by the exFAT scanner's boot-sector rules. The same runs over the
// input as a volume of 2048- and 4096-byte sectors (formatted on a disk of such sectors), whose
// copies lie at those. The NTFS copy is also searched for in the volume's last sectors, as where a
// volume formatted shorter than its partition keeps it. The input's start is also read as the drive
// list reads a volume's boot sector before its file-system probe (BootProbe).
//
// fuzz-max-len: 65536
// fuzz-seeds: backupboot

#include "media/BackupBootSectors.h"
#include "platform/BootProbe.h"
#include "scanners/exfat/ExFatParse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    uint64_t control = 0;
    std::memcpy(&control, data + size - 8, 8);
    const ByteReader input(data, size);

    // The input as a volume of sectors of `unit` bytes; sectors past its end do not read, and a
    // short last one is cut.
    const auto readerOf = [&](size_t unit) -> VolumeSectorReader {
        return [&, unit](uint64_t sector, uint8_t *buffer, uint32_t count) {
            if (sector >= size / unit + 1)
                return false;
            const size_t at = size_t(sector) * unit;
            const size_t length = std::min<size_t>(size_t(count) * unit, size - std::min(at, size));
            if (length == 0)
                return false;
            std::memset(buffer, 0, size_t(count) * unit);
            std::memcpy(buffer, data + at, length);
            return true;
        };
    };
    const VolumeSectorReader read = readerOf(512);
    // A copy found names the file system the drive list shows, none names nothing; one of a volume
    // of known size lies inside it.
    const auto checkFound = [](const BackupBootSector &found, uint64_t sectors) {
        if (BackupBootFileSystemName(found.kind).isEmpty() != (found.kind == BackupBootKind::None) ||
            (found.kind != BackupBootKind::None && sectors != 0 && found.sector >= sectors))
            std::abort();
    };
    const uint64_t lengths[] = {0, size / 512, (size + 511) / 512, control, control >> 40, UINT64_MAX};
    for (uint64_t sectors : lengths)
        checkFound(FindBackupBootSector(read, sectors), sectors);
    // The NTFS copy of a volume shorter than it is also looked for before the end: one found there
    // ends the volume it gives at its own sector, which lies among the last sectors searched (the
    // last one always).
    const auto checkShorter = [&](const BackupBootSector &found, uint64_t sectors, uint64_t tail) {
        checkFound(found, sectors);
        if (found.kind == BackupBootKind::Ntfs &&
            (found.volumeSectors != found.sector + 1 || sectors - found.sector > std::max<uint64_t>(tail, 1)))
            std::abort();
    };
    const uint64_t tails[] = {2, size / 512 / 16 + 1, (control >> 16) & 0x3FF};
    for (uint64_t sectors : lengths)
        for (uint64_t tail : tails)
            checkShorter(FindBackupBootSector(read, sectors, 512, tail), sectors, tail);

    // The input as a volume of larger sectors: the copies at those, checked in them.
    for (const uint32_t unit : {2048u, 4096u}) {
        const VolumeSectorReader large = readerOf(unit);
        for (uint64_t sectors : {uint64_t(0), uint64_t(size / unit), control >> 40}) {
            checkFound(FindBackupBootSector(large, sectors, unit), sectors);
            const uint64_t tail = std::min<uint64_t>(sectors / 16 + 1, 512);
            checkShorter(FindBackupBootSector(large, sectors, unit, tail), sectors, tail);
        }
        uint64_t out = 0;
        IsExFatBootRegion(input.tail(kExFatBackupBootRegion * unit), out, unit);
        IsFat32BackupBoot(input.tail(kFat32BackupBootSector * unit), size / unit, out, unit);
        if (size >= unit)
            IsNtfsBackupBoot(input.tail(size - unit), size / unit, out, unit);
        for (const BackupBootKind kind : {BackupBootKind::Fat32, BackupBootKind::ExFat, BackupBootKind::Ntfs})
            BackupBootHolds(kind, input, large, unit);
        BackupBootHolds(BackupBootKind::Fat32, input.tail(kFat32BackupBootSector * unit), large, unit);
        BackupBootHolds(BackupBootKind::ExFat, input.tail(kExFatBackupBootRegion * unit), large, unit);
    }

    // The copies' places read from the input, and again with three sectors from one the control
    // bytes name not reading (a failing disk).
    const uint64_t failing = control >> 48;
    const VolumeSectorReader failingRead = [&](uint64_t sector, uint8_t *buffer, uint32_t count) {
        return (sector + count <= failing || sector > failing + 2) && read(sector, buffer, count);
    };
    const struct
    {
        BackupBootKind kind;
        ByteReader copy;
    } copies[] = {{BackupBootKind::Fat32, input.tail(kFat32BackupBootSector * 512)},
                  {BackupBootKind::ExFat, input.tail(kExFatBackupBootRegion * 512)},
                  {BackupBootKind::Ntfs, size >= 512 ? input.tail(size - 512) : ByteReader()},
                  {BackupBootKind::Fat32, input},
                  {BackupBootKind::ExFat, input},
                  {BackupBootKind::Ntfs, input}};
    for (const auto &copy : copies) {
        BackupBootHolds(copy.kind, copy.copy, read);
        BackupBootHolds(copy.kind, copy.copy, failingRead);
    }
    for (size_t at = 0; at < size; at += 512)
        IsExFatRootFolderStart(input.tail(at), uint32_t(control));

    uint64_t out = 0;
    for (uint64_t sectors : lengths) {
        IsNtfsBackupBoot(input, sectors, out);
        IsFat32BackupBoot(input, sectors, out);
        IsFat32BackupBoot(input.tail(kFat32BackupBootSector * 512), sectors, out);
        if (size >= 512)
            IsNtfsBackupBoot(input.tail(size - 512), sectors, out);
    }
    // A region the copy check takes passes the exFAT scanner's own rules.
    for (const ByteReader region : {input, input.tail(kExFatBackupBootRegion * 512)}) {
        ExFatBootSummary boot;
        const ExFatBootVerdict verdict = CheckExFatBootSector(region, boot);
        if (!*ExFatBootVerdictText(verdict) || (IsExFatBootRegion(region, out) && verdict != ExFatBootVerdict::Accepted))
            std::abort();
    }
    ExFatBootRegionChecksum(input);

    // The places the drive list reads before the probe lie inside the volume where its size is known,
    // each of some bytes and at most 1 MiB; a sector that names no walked file system names none.
    for (uint64_t sectors : lengths) {
        const uint64_t bytes = sectors > UINT64_MAX / 512 ? UINT64_MAX : sectors * 512;
        const BootSectorFacts facts = ParseBootSector(data, size, bytes);
        if (facts.type.isEmpty() && !facts.labelReads.empty())
            std::abort();
        for (const ByteSpan &span : facts.labelReads)
            if (span.length == 0 || span.length > (1u << 20) || span.offset > UINT64_MAX - span.length ||
                (bytes != 0 && span.offset + span.length > bytes))
                std::abort();
    }
    return 0;
}
