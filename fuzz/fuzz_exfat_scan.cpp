// libFuzzer entry: a whole exFAT scan (boot sector and backup, the allocation table and bitmap work
// files, the walk of entry sets with deleted sets and lost folders, carving of free clusters, or
// the sector scan when no boot sector holds) over a small volume held in memory, with every
// built-in signature selected so the carving reaches the recognisers.
//
// The input is the volume's leading bytes: it is padded with zeros up to the volume length of its
// boot sector, at most 2 MiB. Seeds come from make_exfat_seeds.sh (needs root and FUSE). Build and
// run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: exfat

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "scanners/exfat/CexFAT.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint8_t kDrive = 3;
constexpr size_t kMaxVolume = 2u << 20;

// Reads every name to its end and checks that each entry hangs below one already inserted.
class CheckingSink : public ScanResultsSink
{
public:
    void CreateRootEntry(int fsCode) override
    {
        if (fsCode != ScanResultsSink::FsExFat)
            std::abort();
        ids = {0};
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, int fsCode, int) override
    {
        if (!entry || fsCode != ScanResultsSink::FsExFat)
            std::abort();
        size_t units = 0;
        while (name && units < 255 && name[units])
            ++units;
        volatile char16_t sink = units ? name[units - 1] : 0;
        (void)sink;
        // The results tree would lose an entry whose parent it never got.
        if (!ids.count(entry->nParentId))
            std::abort();
        entry->bMarkNormal = 3;
        ids.insert(entry->nId);
        if (found.size() < 64)
            found.push_back(*entry);
    }
    std::unordered_set<uint64_t> ids;
    std::vector<DosDir> found;
};

// The scanner never writes to what it scans, whatever it reads there.
class ReadOnlyMedium : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_FUZZ_HEADER_FILE);
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    // A type a user added, with the largest length the file can hold, so carving grows it over
    // the free clusters up to the volume's end.
    auto *entry = new HeaderEntry{};
    std::strncpy(entry->Extension, "QRW", sizeof entry->Extension - 1);
    entry->SignatureLength = 4;
    std::memcpy(entry->Signature, "QRWL", 4);
    entry->Enabled = 1;
    entry->FormatId = kFirstUserFormatId;
    entry->FileSize = 0xFFFFFFFFu;
    entry->Group = 6;
    entry->pPrev = theApp.g_pActiveHeadersTail;
    if (theApp.g_pActiveHeadersTail)
        theApp.g_pActiveHeadersTail->pNext = entry;
    else
        theApp.g_pActiveHeaders = entry;
    theApp.g_pActiveHeadersTail = entry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 512 || size > kMaxVolume)
        return 0;
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | data[72 + i];
    length = length > kMaxVolume / 512 ? kMaxVolume : length * 512;
    length = (std::max<uint64_t>(length, size) + 511) / 512 * 512;
    // An input of odd length is served as it is, shorter than the range scanned: the reads past its
    // end fail, as they do on a disk with an unreadable tail.
    QByteArray volume(qsizetype(size % 2 ? size : length), '\0');
    std::memcpy(volume.data(), data, size);

    DeviceSlot slot;
    slot.source = std::make_shared<ReadOnlyMedium>(volume);
    DeviceTable::instance().setVolume(kDrive, slot);

    CheckingSink sink;
    theApp.g_pScanResults = &sink;
    theApp.g_bStop = 0;
    theApp.g_bLostFolderPass = 0;
    {
        CexFAT scanner;
        scanner.SetRange(0, length / 512);
        scanner.m_nDrive = kDrive;
        scanner.Scan(0);
        // What a preview or a saver does after the scan: list the clusters of what was found, as a
        // chain and as a run, read their first cluster, and follow the first clusters' chains.
        std::vector<uint8_t> cluster(size_t(std::max<uint32_t>(1, scanner.m_nSectorsPerCluster)) * 512);
        for (const DosDir &record : sink.found) {
            scanner.GetClusterList(record.nStart, record.nSize, 0);
            const std::vector<uint64_t> run = scanner.GetClusterList(record.nStart, record.nSize, 1);
            if (!run.empty())
                scanner.ReadCluster(run.front(), 0, cluster.data(),
                                    std::max<uint32_t>(1, scanner.m_nSectorsPerCluster));
            scanner.ClusterMapByte(record.nStart);
        }
        for (uint64_t c = 0; c < 8; ++c)
            scanner.GetFatChain(c);
    }
    theApp.g_pScanResults = nullptr;
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
