#pragma once

// What the whole-volume scan entries share: the checking results sink, the medium that refuses
// writes, the signature list with every type selected, and the run of one scan over an input.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/MarkState.h"
#include "carving/RawFileSys.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace volume_scan {

constexpr uint8_t kDrive = 3;
constexpr size_t kMaxVolume = 2u << 20;

// Reads every name to its end and checks that each entry hangs below one already inserted (and,
// when a file-system code is given, that every call carries it).
class CheckingSink : public ScanResultsSink
{
public:
    CheckingSink(std::initializer_list<uint64_t> rootIds, int fsCode = -1)
        : m_rootIds(rootIds)
        , m_fsCode(fsCode)
    {
    }
    void CreateRootEntry(FsCode fsCode) override
    {
        if (m_fsCode >= 0 && fsCode != m_fsCode)
            std::abort();
        ids = m_rootIds;
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind) override
    {
        if (!entry || (m_fsCode >= 0 && fsCode != m_fsCode))
            std::abort();
        size_t units = 0;
        while (name && units < 255 && name[units])
            ++units;
        volatile char16_t sink = units ? name[units - 1] : 0;
        (void)sink;
        // The results tree would lose an entry whose parent it never got.
        if (!ids.count(entry->nParentId))
            std::abort();
        entry->bMarkNormal = MarkState::Unmarked;
        ids.insert(entry->nId);
        if (found.size() < 64)
            found.push_back(*entry);
    }
    std::unordered_set<uint64_t> ids;
    std::vector<DosDir> found;

private:
    std::unordered_set<uint64_t> m_rootIds;
    int m_fsCode;
};

// The scanner never writes to what it scans, whatever it reads there.
class ReadOnlyMedium : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
};

// A medium whose reads fail where they touch one of its byte ranges [first, end), as a disk's
// unreadable sectors.
class FailingRangesMedium : public ReadOnlyMedium
{
public:
    FailingRangesMedium(const QByteArray &bytes, std::vector<std::pair<uint64_t, uint64_t>> ranges)
        : ReadOnlyMedium(bytes)
        , m_ranges(std::move(ranges))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        for (const auto &[first, end] : m_ranges)
            if (offset < end && offset + length > first)
                return -1;
        return ReadOnlyMedium::readAt(offset, buffer, length);
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> m_ranges;
};

// A type a user added, sized by its given length in KB.
struct UserType
{
    const char *extension;
    const char *signature;
    uint32_t fileSizeKb;
};

// Loads the fuzz build's HeaderFile.cfg with every type selected, then appends the user types
// (their format ids follow one another from the first user id).
inline void SelectAllSignatures(std::initializer_list<UserType> userTypes)
{
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_FUZZ_HEADER_FILE);
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    uint8_t formatId = kFirstUserFormatId;
    for (const UserType &type : userTypes) {
        auto *entry = new HeaderEntry{};
        std::strncpy(entry->Extension, type.extension, sizeof entry->Extension - 1);
        entry->SignatureLength = uint8_t(std::strlen(type.signature));
        std::memcpy(entry->Signature, type.signature, entry->SignatureLength);
        entry->Enabled = 1;
        entry->FormatId = formatId++;
        entry->FileSize = type.fileSizeKb;
        entry->Group = 6;
        entry->pPrev = theApp.g_pActiveHeadersTail;
        if (theApp.g_pActiveHeadersTail)
            theApp.g_pActiveHeadersTail->pNext = entry;
        else
            theApp.g_pActiveHeaders = entry;
        theApp.g_pActiveHeadersTail = entry;
    }
}

// Scans the input as a volume of `length` bytes (whole sectors, at least the input) with a new
// Scanner, then hands the scanner to `after` for what previews and savers do with it. An input of
// odd length is served as it is, shorter than the range scanned: the reads past its end fail, as
// they do on a disk with an unreadable tail. Reads that touch a byte range of `failing` fail too.
template<class Scanner, class After>
void ScanVolume(const uint8_t *data, size_t size, uint64_t length, CheckingSink &sink,
                std::vector<std::pair<uint64_t, uint64_t>> failing, After after)
{
    QByteArray volume(qsizetype(size % 2 ? size : length), '\0');
    std::memcpy(volume.data(), data, size);
    DeviceSlot slot;
    slot.source = std::make_shared<FailingRangesMedium>(volume, std::move(failing));
    DeviceTable::instance().setVolume(kDrive, slot);

    theApp.g_pScanResults = &sink;
    theApp.g_bStop = 0;
    theApp.g_bLostFolderPass = 0;
    {
        Scanner scanner;
        scanner.SetRange(0, length / 512);
        scanner.m_nDrive = kDrive;
        scanner.Scan(0);
        after(scanner);
    }
    theApp.g_pScanResults = nullptr;
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    DeviceTable::instance().removeVolume(kDrive);
}

template<class Scanner, class After>
void ScanVolume(const uint8_t *data, size_t size, uint64_t length, CheckingSink &sink, After after)
{
    ScanVolume<Scanner>(data, size, length, sink, {}, after);
}

} // namespace volume_scan
