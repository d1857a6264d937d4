// libFuzzer entry: the input is a small medium held in memory. Its first sector is offered to the
// matcher with every built-in signature selected (for the raw scan and for a preview), and a medium
// of a few sectors is also run through the whole raw scan, so every recogniser a signature can reach
// meets hostile bytes, at the end of the medium included. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 65536
// fuzz-seeds: images recogniser streamvideo

#include "IdentifyStep.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QByteArray>

#include <cstring>
#include <memory>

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
    return 0;
}
