// libFuzzer entry: a scan-information file as the saved-scans page and the resume read it. The
// light header check first, then the whole file: the source record, the scanner block checked
// against the saved volume, the scanner restored from it over a small zero volume in memory, and
// every entry read back and looked up through the restored scanner as a preview or a saver would.
//
// Seeds come from make_scaninfo_seeds.py. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 1048576
// fuzz-seeds: scaninfo

#include "media/DriveEntry.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScannerStateIO.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"

#include <QBuffer>

#include <algorithm>

using namespace volume_scan;

namespace {

// The restored scanner reads a zero volume of at most this many sectors; reads past it fail.
constexpr uint64_t kVolumeSectors = 2048;

struct ZeroVolume
{
    ZeroVolume()
    {
        DeviceSlot slot;
        slot.source = std::make_shared<ReadOnlyMedium>(QByteArray(qsizetype(kVolumeSectors * 512), '\0'));
        DeviceTable::instance().setVolume(kDrive, slot);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ZeroVolume volume;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);

    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(drive, state) != ScanInfoReader::Result::Ok)
        return 0;
    (void)drive.path();
    (void)drive.displayName();

    // The source again as the selected drive, read through the fuzz volume.
    DriveEntry *rebuilt = drive.MakeDriveEntry();
    if (VolumeDetail *v = VolumeDetailOf(rebuilt))
        v->IoDrive = kDrive;
    g_pSelectedDrive = rebuilt;

    CDosPartition fat;
    CexFAT exfat;
    NTFileSys ntfs;
    const VolumeDetail *v = VolumeDetailOf(rebuilt);
    const uint64_t first = v ? v->StartSector % kVolumeSectors : 0;
    const auto range = [&](uint64_t stored) {
        return ScanStateHasRangeSectors(drive.kind()) ? stored : (v ? v->TotalSectors : 0);
    };
    // The live volume's boot sector compared with the saved geometry: here the input's last sector.
    if (size >= 512)
        (void)CompareBootWithState(state, data + size - 512, 512, range(0));

    bool restored = false;
    switch (state.Kind) {
    case ScanStateKind::Fat:
        restored = ImportScannerState(fat, state.Fat, first, range(state.Fat.RangeSectors));
        break;
    case ScanStateKind::ExFat:
        restored = ImportScannerState(exfat, state.ExFat, first, range(state.ExFat.RangeSectors), QString());
        break;
    case ScanStateKind::Ntfs:
        restored = ImportScannerState(ntfs, state.Ntfs, first, range(state.Ntfs.RangeSectors));
        break;
    case ScanStateKind::None:
        break;
    }

    const uint32_t count = reader.ReadEntryCount();
    SavedEntry entry;
    for (uint32_t i = 0; i < count && i < 4096 && reader.ReadEntry(entry); ++i) {
        volatile size_t units = size_t(entry.Name.size()) + size_t(entry.DateText.size());
        (void)units;
        if (!restored || i >= 16)
            continue;
        // What a preview or a saver asks of the restored scanner for a found entry.
        const DosDir &d = entry.Record;
        const uint64_t size = std::min<uint64_t>(d.nSize, 1u << 20);
        if (state.Kind == ScanStateKind::Fat) {
            fat.GetClusterList(d.nStart, size, 0);
            fat.GetClusterList(d.nStart, size, 1);
        } else if (state.Kind == ScanStateKind::ExFat) {
            exfat.GetFatChain(d.nStart);
            exfat.GetClusterList(d.nStart, size, 0);
            exfat.GetClusterList(d.nStart, size, 1);
        } else if (state.Kind == ScanStateKind::Ntfs) {
            // The record of the entry, placed through the restored run list or record map.
            uint8_t record[1024];
            ntfs.ReadRecord(uint32_t(d.nId), record);
        }
    }
    g_pSelectedDrive = nullptr;
    FreeDriveEntry(rebuilt);
    return 0;
}
