// libFuzzer entry: the input is a small medium held in memory. Its first sector is offered to the
// matcher with every built-in signature selected (for the raw scan and for a preview), also on a
// longer medium of repeated copies of the input that fails from its second half on, and a medium
// of a few sectors is also run through the whole raw scan, so every recogniser a signature can reach
// meets hostile bytes, at the end of the medium included; inputs whose last byte is odd are also
// scanned as an optical disc of 2048-byte sectors. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 65536
// fuzz-seeds: images recogniser streamvideo

#include "IdentifyStep.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QByteArray>

#include <cstring>
#include <memory>

namespace {

constexpr qsizetype kRepeatedBytes = 256 * 1024;

// A medium whose reads fail once they reach `failFrom`.
class FailingTail : public MemorySectorSource
{
public:
    FailingTail(const QByteArray &bytes, uint64_t failFrom)
        : MemorySectorSource(bytes)
        , m_failFrom(failFrom)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset + length > m_failFrom)
            return -1;
        return MemorySectorSource::readAt(offset, buffer, length);
    }

private:
    uint64_t m_failFrom;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_FUZZ_HEADER_FILE);
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    const QByteArray medium(reinterpret_cast<const char *>(data), qsizetype(size));
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(medium);
    DeviceTable::instance().setDisk(0, slot);
    theApp.g_bStop = 0;

    IdentifyFirstStep(data, size);

    // A longer medium: the input repeated up to 256 KiB, so a walk that steps by whole frames or
    // packets meets the next copy, with reads that fail from its second half on, as a disk that
    // fails inside a file.
    if (size <= 64 * 1024) {
        QByteArray repeated;
        repeated.reserve(kRepeatedBytes);
        while (repeated.size() + medium.size() <= kRepeatedBytes)
            repeated += medium;
        DeviceSlot longer;
        longer.source = std::make_shared<FailingTail>(repeated, uint64_t(kRepeatedBytes / 2));
        DeviceTable::instance().setDisk(0, longer);
        IdentifyFirstStep(data, size);
        DeviceTable::instance().setDisk(0, slot);
    }

    // The scan loop over the medium and a little past its end.
    if (size <= 64 * 1024) {
        RawFileSys raw;
        raw.SetReadAheadThreads(1);
        const uint64_t sectors = (size + 511) / 512;
        raw.ScanSectors(0, sectors + 2, 0x80);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
    }

    // The same medium as an optical disc (inputs whose last byte is odd): 2048-byte sectors, read
    // one at a time, so every recogniser and the loop meet the other sector size.
    if (size <= 64 * 1024 && (data[size - 1] & 1)) {
        DeviceSlot optical;
        optical.source = std::make_shared<MemorySectorSource>(medium, 2048);
        optical.media = MediaKind::Optical;
        optical.unit = 2048;
        DeviceTable::instance().setDisk(0, optical);
        theApp.g_bOpticalMedia = 1;
        IdentifyFirstStep(data, size);
        {
            RawFileSys raw;
            raw.SetReadAheadThreads(1);
            raw.ScanSectors(0, (size + 2047) / 2048 + 1, 0x80);
        }
        theApp.g_bOpticalMedia = 0;
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
    }
    return 0;
}
