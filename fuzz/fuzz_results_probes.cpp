// libFuzzer entry: what the results window reads from a disk on its own. The camera-photo probe:
// after a FAT, exFAT or NTFS scan of a small volume in memory, every found entry is probed as a
// deleted camera photo (its first data sector through the scanner: a cluster, or the first run of
// its NTFS record; the header matched for embedded previews). And the carved copy for the player:
// a run copied a chunk at a time with a "skip" atom joined at its end, and a camera movie's header
// part joined with the media part it points to.
//
// Input: 8 control bytes, then the medium (a volume as the volume-scan entries read it, at most
// 2 MiB, or a disk).
//   0: bits 0-1 what is read (0 FAT, 1 exFAT, 2 NTFS scan and probes; 3 carved copies); bits 2-3
//      the carved copy's sector size (512, 1024, 2048, 4096)
//   1: the camera movie's sub-kind
//   2-3: its start sector (16 bits little-endian)
//   4-7: the length of the contiguous copy (32 bits little-endian)
// Seeds come from make_probes_seeds.sh; build and run: see fuzz/README.md.
//
// fuzz-max-len: 2097160
// fuzz-seeds: probes

#include "media/ByteReader.h"
#include "recovery/CameraPhotoProbe.h"
#include "recovery/CarvedMovieCopy.h"
#include "recovery/CopyEngine.h"
#include "recovery/PictureRead.h"
#include "platform/SaveFiles.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"

#include <algorithm>
#include <cstdlib>

using namespace volume_scan;

namespace {

constexpr size_t kControl = 8;

// Counts what a picture read writes; refuses every write when told to, as a full disk does.
class CountingSink : public ByteSink
{
public:
    bool Write(const void *, size_t size) override
    {
        if (refuses)
            return false;
        written += size;
        return true;
    }
    bool refuses = false;
    uint64_t written = 0;
};

constexpr uint64_t kNoFirstSector = UINT64_MAX;

// Reads the embedded pictures a probe found, as the preview reads a raw-scan entry's picture: the
// entry taken to start at its first data sector, the first picture or, without its offset, the
// second; no more than the medium holds; each camera name's fix-up in turn. A read that fails
// past the medium's end still writes the picture whole, zeros for what failed; one stopped, or
// whose sink refuses, is not whole.
void ReadEmbeddedPictures(const DosDir &probed, uint64_t firstSector, uint64_t mediumBytes, size_t index)
{
    static const char *const names[] = {"IMG_0001.CR2", "DSC_0001.erf", "PICT0001.MRW"};
    if (firstSector == kNoFirstSector)
        return;
    DosDir raw = probed;
    raw.nStart = firstSector;
    for (int picture = 0; picture < 2; ++picture) {
        if (picture == 1) {
            if (raw.nEmbedded2Offset == 0)
                break;
            raw.nEmbedded1Offset = 0;
        }
        PictureRead read = RawPictureRead(raw, kDrive, 512);
        if (read.bytes > mediumBytes || read.length == 0)
            continue;
        read.fixup = PictureFixupFor(QString::fromLatin1(names[index % 3]));
        const bool stops = index % 5 == 4;
        if (stops)
            read.stopping = [] { return true; };
        CountingSink sink;
        sink.refuses = index % 7 == 6;
        CopyCount count;
        const bool whole = CopyPicture(read, sink, &count);
        if (stops ? whole || sink.written != 0
                  : sink.refuses ? whole
                                 : !whole || sink.written != read.bytes - std::min<uint64_t>(read.position, read.bytes))
            std::abort();
    }
}

// Probes every entry the scan found through `installed` (the scanner the results window reads
// through), as deleted camera photos; offsets found lie wherever the header says, lengths too.
// Without a scanner installed nothing is probed.
template<class Scanner, class FirstSector>
void ProbeEverything(Scanner &scanner, Scanner *&installed, CheckingSink &sink, ScanResultsSink::FsCode code,
                     uint64_t mediumBytes, FirstSector firstSector)
{
    installed = nullptr;
    for (size_t i = 0; i < sink.found.size(); ++i) {
        DosDir probed = sink.found[i];
        probed.bDeleted = 1;
        if (i == 0 && ProbeCameraPhotoPreviews(probed, code, kDrive))
            std::abort();
        installed = &scanner;
        const DosDir &record = sink.found[i];
        const bool found = ProbeCameraPhotoPreviews(probed, code, kDrive);
        if (probed.nId != record.nId || probed.nSize != record.nSize || probed.nStart != record.nStart)
            std::abort();
        if (found)
            ReadEmbeddedPictures(probed, firstSector(probed), mediumBytes, i);
        // A raw-scan entry is probed at the volume's first sector.
        if (i == 0)
            ProbeCameraPhotoPreviews(probed, ScanResultsSink::FsCode(0), kDrive);
    }
    installed = nullptr;
}

void CarvedCopies(const uint8_t *data, size_t size, const ByteReader &control)
{
    const QByteArray disk(reinterpret_cast<const char *>(data), qsizetype(size));
    // The carved copy counts sectors in the scan's sector size, which is the medium's own unit.
    const uint32_t sectorSize = 512u << ((control.u8(0) >> 2) & 3);
    DeviceSlot slot;
    slot.source = std::make_shared<ReadOnlyMedium>(disk);
    slot.unit = sectorSize;
    DeviceTable::instance().setDisk(0, slot);
    CarvedRunReader reader(0x80, sectorSize);

    // A run ends with the medium: a chunk is written only after a read that got some of it.
    const uint64_t bound = uint64_t(size) + reader.Chunk();
    uint64_t written = 0;
    CarvedCopyTarget target;
    target.write = [&written](const char *, size_t n) { written += n; };

    DosDir entry{};
    entry.bCameraMovieKind = control.u8(1);
    entry.nStart = control.u16le(2);
    entry.nSize = control.u32le(4);
    // The header part and the media part: two runs at most.
    reader.JoinCameraMovie(entry, target);
    if (written > 2 * bound)
        std::abort();
    written = 0;
    reader.CopyRun(target, entry.nStart, entry.nSize, false);
    if (written > std::min<uint64_t>(entry.nSize, bound))
        std::abort();
    written = 0;
    reader.CopyRun(target, entry.nStart, entry.nSize, true);
    if (written > bound)
        std::abort();
    DeviceTable::instance().removeDisk(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SelectAllSignatures({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kControl + 512 || size > kControl + kMaxVolume)
        return 0;
    const ByteReader control(data, kControl);
    data += kControl;
    size -= kControl;
    const ByteReader boot(data, size);
    switch (control.u8(0) & 3) {
    case 0: {
        uint64_t length = boot.u16le(19) ? uint64_t(boot.u16le(19)) * 512 : uint64_t(boot.u32le(32)) * 512;
        length = (std::min<uint64_t>(std::max<uint64_t>(length, size), kMaxVolume) + 511) / 512 * 512;
        CheckingSink sink({0, 1, uint64_t(-1)});
        ScanVolume<CDosPartition>(data, size, length, sink, [&](CDosPartition &scanner) {
            ProbeEverything(scanner, theApp.g_pDosPartition, sink, ScanResultsSink::FsFat, length,
                            [&](const DosDir &e) { return scanner.ClusterToSector(e.nStart) + scanner.m_nStartSector; });
        });
        break;
    }
    case 1: {
        uint64_t length = boot.u64le(72) > kMaxVolume / 512 ? kMaxVolume : boot.u64le(72) * 512;
        length = (std::max<uint64_t>(length, size) + 511) / 512 * 512;
        CheckingSink sink({0}, ScanResultsSink::FsExFat);
        ScanVolume<CexFAT>(data, size, length, sink, [&](CexFAT &scanner) {
            ProbeEverything(scanner, theApp.g_pExFat, sink, ScanResultsSink::FsExFat, length,
                            [&](const DosDir &e) { return scanner.ClusterToSector(e.nStart) + scanner.m_nStartSector; });
        });
        break;
    }
    case 2: {
        uint64_t length = (boot.u64le(40) + 1) * 512;
        if (length / 512 == 0 || length > kMaxVolume)
            length = kMaxVolume;
        length = std::max<uint64_t>(length, (size + 511) / 512 * 512);
        CheckingSink sink({0, 5});
        ScanVolume<NTFileSys>(data, size, length, sink, [&](NTFileSys &scanner) {
            // The NTFS data's first sector comes from its record's first run, which only the probe reads.
            ProbeEverything(scanner, theApp.g_pNtfs, sink, ScanResultsSink::FsNtfs, length,
                            [](const DosDir &) { return kNoFirstSector; });
        });
        break;
    }
    default:
        CarvedCopies(data, size, control);
        break;
    }
    return 0;
}
