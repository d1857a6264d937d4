// libFuzzer entry: "HeaderFile.cfg" as the program loads it. The input is written as the file and
// loaded; the loaded list is then used as the program uses it: looked up by extension, given the
// next user FormatId, turned into carved type names, matched against the input's first sector with
// every record selected (and again with the rows repeated past what the signature index takes), a
// user type's size edited and the type removed, and used by a raw scan and a FAT sector scan over
// a medium made of the input itself (so hostile signatures meet the batch filter, the carving and
// user-type sizing). Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 65536
// fuzz-seeds: header usertypes

#include "IdentifyStep.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/MarkState.h"
#include "carving/RawFileSys.h"
#include "media/ScanResultsSink.h"
#include "carving/SignatureIndex.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "scanners/fat/CDosPartition.h"

#include <QByteArray>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

class NullSink : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode) override {}
    void AddFoundEntry(DosDir *entry, const char16_t *, FsCode, EntryKind) override
    {
        entry->bMarkNormal = MarkState::Unmarked;
    }
};

// The file's whole records as they stand.
QByteArray wholeRecords()
{
    QFile file(theApp.g_strHeaderFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    bytes.truncate(bytes.size() - bytes.size() % qsizetype(kHeaderRecordSize));
    return bytes;
}

// The built-in records (BuiltIn byte not 0) of whole records, in order.
QByteArray builtIns(const QByteArray &records)
{
    QByteArray out;
    const auto size = qsizetype(kHeaderRecordSize);
    for (qsizetype at = 0; at + size <= records.size(); at += size) {
        if (records.at(at + 319) != 0)
            out += records.mid(at, size);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApp.g_strHeaderFilePath = QDir::tempPath() + QStringLiteral("/quarvel-fuzz-%1.cfg").arg(getpid());
    std::atexit([] { QFile::remove(theApp.g_strHeaderFilePath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    {
        QFile file(theApp.g_strHeaderFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    LoadHeaderList();

    HeaderListHasExtension(QStringLiteral("JPG"));
    NextUserFormatId();
    HeaderListCount(theApp.g_pHeaderList);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        HeaderEntryName(*h);
        HeaderEntryExtension(*h);
        CarvedTypeName(h->Extension, sizeof h->Extension);
        SerializeHeaderRecord(*h);
        h->Enabled = 1;
    }

    // Each whole record parsed and written again parses to the same record; the record's bytes
    // taken as they lie and converted in place give the same numbers as the parse.
    for (size_t at = 0; at + kHeaderRecordSize <= size; at += kHeaderRecordSize) {
        HeaderEntry first{};
        if (!ParseHeaderRecord(data + at, kHeaderRecordSize, first))
            continue;
        HeaderEntry inPlace{};
        std::memcpy(&inPlace, data + at, kHeaderRecordSize);
        SwapHeaderEntryFields(&inPlace);
        if (inPlace.SoftwareNameLength != first.SoftwareNameLength ||
            inPlace.ExtensionLength != first.ExtensionLength ||
            inPlace.SignatureOffset != first.SignatureOffset || inPlace.FileSize != first.FileSize)
            std::abort();
        const QByteArray once = SerializeHeaderRecord(first);
        HeaderEntry second{};
        if (!ParseHeaderRecord(reinterpret_cast<const uint8_t *>(once.constData()), size_t(once.size()), second) ||
            SerializeHeaderRecord(second) != once)
            std::abort();
    }

    // The signature table's edits of the first user type: a size edit changes its four size bytes
    // and nothing else; a removal drops one record and leaves every built-in record as it was.
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        if (h->BuiltIn != 0)
            continue;
        const uint8_t id = h->FormatId; // h goes with the reload below
        const QByteArray before = wholeRecords();
        if (SetUserTypeSize(id, 77)) {
            const QByteArray after = wholeRecords();
            if (after.size() != before.size())
                std::abort();
            int changed = 0;
            for (qsizetype i = 0; i < after.size(); ++i)
                changed += after.at(i) != before.at(i) ? 1 : 0;
            if (changed > 4)
                std::abort();
        }
        const QByteArray kept = wholeRecords();
        if (RemoveUserType(id)) {
            const QByteArray after = wholeRecords();
            if (after.size() != kept.size() - qsizetype(kHeaderRecordSize) ||
                builtIns(after) != builtIns(kept))
                std::abort();
        }
        break;
    }

    IdentifyFirstStep(data, size);

    // A list longer than the signature index takes (a file of more records than that): the
    // matcher walks the list instead, with the same results. The loaded rows are repeated behind
    // themselves as user types (a repeated built-in row would run its recogniser again and again).
    if (theApp.g_pActiveHeaders) {
        HeaderEntry *const lastLoaded = theApp.g_pActiveHeadersTail;
        const HeaderEntry *from = theApp.g_pActiveHeaders;
        for (int n = HeaderListCount(theApp.g_pActiveHeaders); n <= int(SignatureIndex::kMaxRows); ++n) {
            auto *copy = new HeaderEntry(*from);
            copy->FormatId = 255;
            copy->BuiltIn = 0;
            copy->pNext = nullptr;
            copy->pPrev = theApp.g_pActiveHeadersTail;
            theApp.g_pActiveHeadersTail->pNext = copy;
            theApp.g_pActiveHeadersTail = copy;
            from = from->pNext ? from->pNext : theApp.g_pActiveHeaders;
        }
        IdentifyFirstStep(data, size);
        for (HeaderEntry *h = lastLoaded->pNext; h;) {
            HeaderEntry *next = h->pNext;
            delete h;
            h = next;
        }
        lastLoaded->pNext = nullptr;
        theApp.g_pActiveHeadersTail = lastLoaded;
    }

    // The input as a medium: a disk for the raw scan, a volume for the FAT scanner (whose boot
    // sector check fails on a signature list, so it scans sectors).
    if (size <= 16 * 1024) {
        const QByteArray medium(reinterpret_cast<const char *>(data), qsizetype(size));
        DeviceSlot slot;
        slot.source = std::make_shared<MemorySectorSource>(medium);
        DeviceTable::instance().setDisk(0, slot);
        DeviceTable::instance().setVolume(3, slot);
        const uint64_t sectors = (size + 511) / 512;
        {
            RawFileSys raw;
            raw.SetReadAheadThreads(1);
            raw.ScanSectors(0, sectors + 2, 0x80);
        }
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
        NullSink sink;
        theApp.g_pScanResults = &sink;
        theApp.g_bStop = 0;
        {
            CDosPartition scanner;
            scanner.SetRange(0, sectors);
            scanner.m_nDrive = 3;
            scanner.Scan(0);
        }
        theApp.g_pScanResults = nullptr;
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
        DeviceTable::instance().removeVolume(3);
    }
    FreeHeaderLists();
    return 0;
}
