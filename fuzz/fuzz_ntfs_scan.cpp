// libFuzzer entry: a whole NTFS scan (boot sector and backups, MFT run table and its mirror,
// index walk, lost and deleted records, the $Bitmap and the carving of free clusters, or the raw
// sector scan when no MFT is usable) over a small volume held in memory, with every built-in
// signature selected; then, as previews and savers do, the data runs of what was found.
//
// The input is the volume's leading bytes, padded with zeros up to the sector count of its boot
// sector (and its backup sector), at most 2 MiB. Seeds come from make_ntfs_seeds.sh. Build and
// run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: ntfs

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "scanners/NTFileSys.h"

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
    void CreateRootEntry(int) override { ids = {0, 5}; }
    void AddFoundEntry(DosDir *entry, const char16_t *name, int, int) override
    {
        if (!entry)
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

uint64_t le(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_FUZZ_HEADER_FILE);
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    // Two types a user added, sized by their given length: a small one and one with the largest
    // length the file can hold, so carving grows them over free clusters up to the volume's end.
    struct UserType
    {
        const char *extension;
        const char *signature;
        uint32_t fileSizeKb;
    };
    for (const UserType &type : {UserType{"QRV", "QRVL", 64}, UserType{"QRW", "QRWL", 0xFFFFFFFFu}}) {
        auto *entry = new HeaderEntry{};
        std::strncpy(entry->Extension, type.extension, sizeof entry->Extension - 1);
        entry->SignatureLength = uint8_t(std::strlen(type.signature));
        std::memcpy(entry->Signature, type.signature, entry->SignatureLength);
        entry->Enabled = 1;
        entry->FormatId = uint8_t(kFirstUserFormatId + (type.fileSizeKb == 64 ? 0 : 1));
        entry->FileSize = type.fileSizeKb;
        entry->Group = 6;
        entry->pPrev = theApp.g_pActiveHeadersTail;
        if (theApp.g_pActiveHeadersTail)
            theApp.g_pActiveHeadersTail->pNext = entry;
        else
            theApp.g_pActiveHeaders = entry;
        theApp.g_pActiveHeadersTail = entry;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 512 || size > kMaxVolume)
        return 0;
    uint64_t length = (le(data + 40, 8) + 1) * 512;
    if (length / 512 == 0 || length > kMaxVolume)
        length = kMaxVolume;
    length = std::max<uint64_t>(length, (size + 511) / 512 * 512);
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
        NTFileSys scanner;
        scanner.SetRange(0, length / 512);
        scanner.m_nDrive = kDrive;
        scanner.Scan(0);
        for (DosDir &record : sink.found) {
            uint32_t bytes = 0;
            uint64_t clusters = 0;
            uint8_t copy[1024];
            std::vector<ntfs::MftRun> plain;
            std::vector<ntfs::CompressedRun> compressed;
            scanner.GetDataRuns(record, bytes, clusters, copy, plain, compressed);
        }
        uint64_t second = 0;
        for (uint32_t r = 0; r < 64; ++r)
            scanner.MftRecordToSector(r, second);
    }
    theApp.g_pScanResults = nullptr;
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
