// NTFileSys: the index walk from the root folder, and the records no index leads to.

#include "scanners/ntfs/NTFileSys.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SizeText.h"
#include "scanners/CarvedFiles.h"
#include "scanners/ScannedName.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

// HandleEntry tests this bit of the 32-bit attributes read at +0x48 of an index entry; a set bit
// sends the entry down the folder path, into a nested WalkFolder, instead of through the file
// filter.
constexpr uint32_t kFileNameDirectory = 0x10000000; // file-name attribute flag of a folder
// Offsets are checked against the buffer size less 84: a 1024-byte record gives a bound of 940,
// and a 4-sector block of 2048 bytes gives one of 1964.
constexpr uint32_t kEntryTail = 84;                 // room an entry needs before the bound

} // namespace

// Does its work once a scan. While the found count is still 0 it sets the progress range to the
// MFT record count, counts the root as the first folder and asks the sink for the NTFS root entry.
// The increment makes every later call return at once. The hand-overs call it first, so the root
// reaches the results before anything placed under it.
void NTFileSys::RootStep()
{
    if (theApp.g_nFoundCount != 0)
        return;
    emit SetMaxProgressValue(quint32(MftRecordCount()));
    emit SetProgressValue(1);
    ++theApp.g_nFoundCount;
    ++theApp.g_nFoldersFound;
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->CreateRootEntry(ScanResultsSink::FsNtfs);
}

// Shows the found count as it stands at the call. HandleEntry calls this before its own increment,
// so the number shown there does not yet include the file just added.
void NTFileSys::EmitEntriesFound()
{
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
}

// --- index walk ---

bool NTFileSys::WalkFolder(uint32_t record)
{
    // A folder walked already in this scan (an index leading back to an ancestor, on a damaged
    // volume) is not walked again, and the depth is bounded.
    if (m_nFolderDepth >= kMaxFolderDepth || m_WalkedFolders.contains(record))
        return true;
    // Recorded before the load, so a record that is refused or is not a folder is not tried again,
    // and an index leading back here returns at the check above.
    m_WalkedFolders.insert(record);
    MarkVisited(record);
    LoadedRecord folder;
    // Any refusal, or a descriptor kind that, shifted right by 8, is not 0x10, ends this folder
    // quietly; the function returns true on this path as on every other.
    if (LoadRecord(record, RecordParse::Folder, folder) != RecordRefusal::None ||
        (folder.descriptor.kind >> 8) != 0x10)
        return true;
    const MftRecordDescriptor &d = folder.descriptor;
    // Raised only after a good load and lowered at the end, with no return in between. The depth
    // therefore follows the nesting of folders being walked and bounds the recursion through
    // HandleEntry.
    ++m_nFolderDepth;
    // The whole index fits in the record, so only the root node's entries, at the descriptor's
    // offset, are walked.
    if (d.kind == KindIndexInRecord) {
        WalkIndexRoot(folder.bytes, d.offset, record, false);
    } else {
        std::vector<MftRun> runs;
        if (folder.hasAttributeList) {
            // The allocation's runs from the records of the list; the blocks of the runs read before
            // a refused record are still walked.
            uint64_t sectors = 0;
            CollectListRuns(folder.bytes, RecordParse::Folder, 0, runs, sectors);
        } else {
            // DecodeRunList moves the offset it is given past the runs it read, so a copy goes in
            // and the descriptor stays as parsed. Without append, a list with no end marker leaves
            // `runs` empty, and then no block is read.
            uint16_t offset = d.offset;
            DecodeRunList(folder.bytes, kRecordSize, offset, runs, false, m_nSectorsPerCluster);
        }
        if (!runs.empty())
            WalkIndexBlocks(runs, record);
        // The root node's entries come after the blocks (only when the record itself said where).
        if (!folder.hasAttributeList && d.secondOffset != 0 && !theApp.g_bStop)
            WalkIndexRoot(folder.bytes, d.secondOffset, record, true);
    }
    --m_nFolderDepth;
    return true;
}

// Fails when the entry offset is at or past the 940-byte bound or the buffer lacks the FILE
// signature. FixRecord restores the sector ends in place before any entry is read.
bool NTFileSys::WalkIndexRoot(uint8_t *record, uint16_t entryOffset, uint32_t folder, bool afterBlocks)
{
    if (entryOffset >= kRecordSize - kEntryTail || !FixRecord(record, kRecordSize))
        return false;
    // The sink pointer is reloaded from the app before each walk that hands entries over, so
    // entries go to the app's current results.
    g_pCurrentScanResults = theApp.g_pScanResults;
    // Entries are read within the record's 1024 bytes and stop past byte 940.
    WalkEntries(record, kRecordSize, entryOffset, kRecordSize - kEntryTail, folder, afterBlocks);
    return true;
}

// The entries from `at` on: each handled while its record number is not 0; the next one at the
// entry's length. The walk ends past `bound`, at a length of 0, or (after the blocks) at the
// $INDEX_ALLOCATION that follows the root node.
void NTFileSys::WalkEntries(uint8_t *buffer, size_t size, size_t at, size_t bound, uint32_t &folder,
                            bool rootTwin)
{
    // One entry object serves the whole loop; ReadIndexEntry refills every field and clears the
    // name each time.
    IndexEntry entry;
    while (!theApp.g_bStop && ReadIndexEntry(buffer, size, at, entry)) {
        if (entry.record == 0) {
            // The root folder's $MFT entry names record 0: taken as record 1 and passed over.
            if (!entry.name.startsWith(QLatin1String("$M")))
                break;
            // The buffer's own record field is rewritten to 1 as well, so these bytes read back as
            // record 1. HandleEntry refuses record 1, which is how the entry is passed over. Any
            // other entry naming record 0 ends the walk.
            std::memset(buffer + at, 0, 4);
            buffer[at] = 1;
            entry.record = 1;
        }
        HandleEntry(entry, folder);
        // A length of 0 leaves `at` in place; the check below then reads that same 0 and stops the
        // loop.
        at += entry.length;
        // With a bound of 940, an entry ending exactly at 940 stops the walk after the blocks. The
        // in-record walk reads one more entry there instead: 0x52 bytes, ending at 1022.
        if (rootTwin ? at >= bound : at > bound)
            break;
        const ByteReader r(buffer, size);
        if (r.u16le(at + 8) == 0 || (rootTwin && r.u8(at) == 0xA0))
            break;
    }
}

void NTFileSys::HandleEntry(const IndexEntry &entry, uint32_t &folder)
{
    // A DOS name is the short twin of a long one; POSIX names (what Linux tools write) are long
    // names of their own.
    if (entry.nameSpace == 2 || entry.nameSpace > 3)
        return;
    // The entry's own fields fill a FAT-style record. The 64-bit times are split into halves:
    // 0x0000000100000002 gives high 1 and low 2.
    DosDir record{};
    record.nStart = entry.record;
    record.nSize = entry.size;
    record.dwModifiedHigh = uint32_t(entry.modified >> 32);
    record.dwCreatedHigh = uint32_t(entry.created >> 32);
    record.dwModifiedLow = uint32_t(entry.modified);
    record.dwCreatedLow = uint32_t(entry.created);
    const bool isFolder = (entry.attributes & kFileNameDirectory) != 0;
    record.bAttributes = isFolder ? FatAttribute::Folder : FatAttribute::Archive;
    // Bits 8-15 of the attributes are matched whole: 0x08 gives 1, 0x40 gives 2, and any other
    // byte, 0x48 included, gives 0.
    const uint8_t streamBits = uint8_t(entry.attributes >> 8);
    record.bAllocFlag = streamBits == 0x08 ? 1 : streamBits == 0x40 ? 2 : 0;
    record.nId = entry.record;
    record.nParentId = entry.parent;
    // These entries stop here, before the visited mark at the end: records 0 and 1, the root, a
    // parent of 0, and a size that is negative as signed or not below the volume's bytes (on 1000
    // sectors, 512000 and up).
    if (entry.record == 0 || entry.record == 1 || entry.record == kRootRecord || entry.parent == 0 ||
        int64_t(entry.size) < 0 || entry.size >= m_nVolumeSectors * kSectorSize)
        return;
    std::array<char16_t, kNameUnits> name{};
    CopyNameUnits(name.data(), name.size(), entry.name);

    if (entry.parent != folder && entry.parent != kRootRecord && !IsEmitted(entry.parent)) {
        // The entry names another folder that was not handed over: a "REF-" stand-in at the root.
        RootStep();
        // Example: parent 5123 gives a folder node REF-5123 under the walk's start record, and
        // `folder` becomes 5123. The node joins the pending path and reaches the results only when
        // a selected file flushes that path.
        DosDir placeholder{};
        placeholder.bAttributes = FatAttribute::Folder;
        placeholder.nStart = entry.parent;
        placeholder.nId = entry.parent;
        placeholder.nParentId = m_nWalkStartRecord;
        std::array<char16_t, kNameUnits> placeholderName{};
        CopyNameUnits(placeholderName.data(), placeholderName.size(),
                      QStringLiteral("REF-") + QString::number(entry.parent));
        PushFolderNode(placeholder, placeholderName.data());
        folder = entry.parent;
    }
    // Folders are handed over lazily. The node is pushed, the subfolder walked and the node
    // popped, so a folder reaches the results only if a selected file below it flushes the pending
    // path.
    if (isFolder) {
        // A folder already walked, or one at the depth limit, is skipped without a visited mark,
        // so nothing below it is seen from here.
        if (m_WalkedFolders.contains(entry.record) || m_nFolderDepth >= kMaxFolderDepth)
            return;
        PushFolderNode(record, name.data());
        MarkVisited(entry.record);
        WalkFolder(entry.record);
        PopFolderNode();
        return;
    }
    // Files that fail the name filter are not handed over but still get the visited mark below.
    if (IsSelectedFileName(name.data())) {
        RootStep();
        // The pending folders are handed over first, so every folder above the file is in the
        // results before the file.
        if (!m_FolderPath.empty())
            FlushFolderPath();
        SampleFileStart(record);
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->AddFoundEntry(&record, name.data(), ScanResultsSink::FsNtfs,
                                                 ScanResultsSink::KindWalked);
        emit StepProgressBar();
        EmitEntriesFound();
        ++theApp.g_nFoundCount;
        ++theApp.g_nFilesFound;
        AddSaturating(theApp.g_nTotalBytesFound, record.nSize);
    }
    MarkVisited(entry.record);
}

void NTFileSys::SampleFileStart(DosDir record)
{
    // The first files found tell this medium from another in its place when the scan is resumed:
    // the walk reads no file's record or data, so these are read for it (once each).
    if (record.nSize == 0 || theApp.g_bStop || !ScannedSource::WantsSample())
        return;
    uint32_t tableBytes = 0;
    uint64_t clusters = 0;
    std::vector<MftRun> plain;
    std::vector<CompressedRun> compressed;
    if (!GetDataRuns(record, tableBytes, clusters, nullptr, plain, compressed) || plain.empty()) {
        // A record that failed to read is known to the read log now: asking again costs no read.
        uint8_t bytes[kRecordSize];
        if (ReadEntryRecord(record, bytes) == ntfs::RecordRefusal::Unreadable)
            ScannedSource::NoteFailedSampleRead();
        return;
    }
    const std::vector<RunExtent> extents = PlaceRuns(plain, m_nSectorsPerCluster);
    // No sample when the first extent is sparse, lies before the volume, or would overflow once
    // the volume's start sector is added.
    if (extents.empty() || extents.front().sparse || extents.front().firstSector < 0 ||
        uint64_t(extents.front().firstSector) > UINT64_MAX - m_nStartSector)
        return;
    // The drive sector is m_nStartSector plus the extent's first sector: a start of 2048 and a
    // file at sector 80000 sample from 82048.
    ScannedSource::SampleDriveSectors(m_nDrive, m_nStartSector + uint64_t(extents.front().firstSector),
                                      record.nSize);
}

bool NTFileSys::WalkIndexBlocks(const std::vector<MftRun> &runs, uint32_t folder)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    // Extents are in sectors, with run offsets already made absolute by PlaceRuns.
    const std::vector<RunExtent> extents = PlaceRuns(runs, m_nSectorsPerCluster);
    if (extents.empty())
        return false;
    // Block size: 4 sectors for a short first run; else 4 when a second block begins at 2048.
    uint32_t block = 8;
    // A first run under 8 sectors cannot hold an 8-sector block, so 4 is taken without a read.
    if (extents.front().sectors < 8) {
        block = 4;
    } else {
        // Reads 8 sectors at the first run. If the second 2048 bytes begin with "IN", another
        // block starts there and blocks are 4 sectors. A failed read or an unplaced run keeps 8.
        uint8_t probe[8 * kSectorSize] = {};
        if (extents.front().firstSector > 0 &&
            ReadSectors(uint64_t(extents.front().firstSector), probe, sizeof probe) && probe[2048] == 'I' &&
            probe[2049] == 'N')
            block = 4;
    }
    const uint32_t blockBytes = block * kSectorSize;
    std::vector<uint8_t> buffer(blockBytes);
    // Reads `count` sectors into the buffer from sector slot `at`; slot 3 writes from byte 1536.
    // The buffer is zeroed before each block, so sectors not read stay 0.
    auto readInto = [&](uint64_t sector, uint32_t at, uint64_t count) {
        return ReadSectors(sector, buffer.data() + size_t(at) * kSectorSize, uint32_t(count * kSectorSize));
    };
    auto isIndx = [&] { return std::memcmp(buffer.data(), "INDX", 4) == 0; };
    // Sectors at the start of the next run that a block straddling two runs has already used.
    uint64_t carry = 0;
    for (size_t i = 0; i < extents.size() && !theApp.g_bStop; ++i) {
        const RunExtent &e = extents[i];
        // A run wholly covered by the carry is skipped, and the rest of the carry goes on to the
        // next run.
        if (carry >= e.sectors) {
            carry -= e.sectors;
            continue;
        }
        // A sparse run, or one with no sector on disk, holds no blocks, and any carry is dropped.
        if (e.sparse || e.firstSector <= 0) {
            carry = 0;
            continue;
        }
        // Example with 8-sector blocks: a run at sector 1000 of 20 sectors with a carry of 3 gives
        // base 1003 and 17 sectors. That makes whole blocks at 1003 and 1011, and a head of 1
        // sector at 1019.
        const uint64_t base = uint64_t(e.firstSector) + carry;
        const uint64_t available = e.sectors - carry;
        const uint64_t whole = available / block;
        carry = 0;
        for (uint64_t k = 0; k < whole && !theApp.g_bStop; ++k) {
            std::fill(buffer.begin(), buffer.end(), 0);
            readInto(base + k * block, 0, block);
            // A block without the INDX signature ends the walk of all remaining runs with false.
            if (!isIndx())
                return false;
            // Each of the block's sectors gets its last two bytes back from the list near the
            // block's start before any entry is read.
            FixIndexSectors(buffer.data(), buffer.size(), 0, block);
            // Entries start at 0x18 plus the byte at 0x18: a 0x28 there puts the first entry at
            // 0x40. A start past the bound ends this run's blocks only.
            const size_t start = 0x18 + size_t(buffer[0x18]);
            if (start > blockBytes - kEntryTail)
                break;
            WalkEntries(buffer.data(), buffer.size(), start, blockBytes - kEntryTail, folder, false);
        }
        const uint32_t head = uint32_t(available % block);
        if (head == 0 || theApp.g_bStop)
            continue;
        // A block that begins at the end of this run and continues in the following ones.
        std::fill(buffer.begin(), buffer.end(), 0);
        // The head's sectors go to the front of the buffer; the rest of the block is filled from
        // the following runs.
        readInto(base + whole * block, 0, head);
        if (!isIndx())
            return false;
        uint32_t filled = head;
        size_t j = i + 1;
        // Example: with a head of 1, a next run of 10 sectors gives 7, so the carry is 7 and that
        // run's own blocks start 7 sectors in. Sparse or unplaced runs count toward the block but
        // leave zeros.
        while (filled < block && j < extents.size()) {
            const RunExtent &next = extents[j];
            const uint64_t take = std::min<uint64_t>(block - filled, next.sectors);
            if (!next.sparse && next.firstSector > 0)
                readInto(uint64_t(next.firstSector), filled, take);
            filled += uint32_t(take);
            if (take == next.sectors) {
                ++j;
            } else {
                carry = take;
                break;
            }
        }
        // Only the sectors actually filled get their ends restored.
        FixIndexSectors(buffer.data(), buffer.size(), 0, filled);
        const size_t start = 0x18 + size_t(buffer[0x18]);
        if (start <= blockBytes - kEntryTail)
            WalkEntries(buffer.data(), buffer.size(), start, blockBytes - kEntryTail, folder, false);
        // Runs wholly used by the block are done; the next run's blocks start after the carry.
        i = j - 1;
    }
    return true;
}

// Only the fields listed are copied onto the pending node; the size and the split time halves are
// not. The name is the one passed or, when that is null, the record's own, cut to WideStrLen260's
// length and ended with a 0.
void NTFileSys::PushFolderNode(const DosDir &record, const char16_t *name)
{
    PendingFolder node;
    node.record.bDeleted = record.bDeleted;
    node.record.bAllocFlag = record.bAllocFlag;
    node.record.bCarved = record.bCarved;
    node.record.dwModifyDate = record.dwModifyDate;
    node.record.dwCreateDate = record.dwCreateDate;
    node.record.dwModifyTime = record.dwModifyTime;
    node.record.dwCreateTime = record.dwCreateTime;
    node.record.nId = record.nId;
    node.record.nParentId = record.nParentId;
    node.record.bAttributes = record.bAttributes;
    node.record.bMarkNormal = record.bMarkNormal;
    node.record.nStart = record.nStart;
    const char16_t *text = name ? name : record.pName;
    const size_t length = WideStrLen260(text);
    if (length)
        std::copy(text, text + length, node.name.begin());
    node.name[length] = 0;
    m_FolderPath.push_back(node);
}

// An empty path is allowed: a flush may have handed over and removed folders that are still being
// walked, so their pops find nothing.
void NTFileSys::PopFolderNode()
{
    if (!m_FolderPath.empty())
        m_FolderPath.pop_back();
}

void NTFileSys::FlushFolderPath()
{
    // Hands the pending folders over outermost first, so each parent is in the results before its
    // child. Each start record is marked emitted, so IsEmitted later recognises it as a parent.
    g_pCurrentScanResults = theApp.g_pScanResults;
    size_t i = 0;
    for (; i < m_FolderPath.size() && !theApp.g_bStop; ++i) {
        PendingFolder &node = m_FolderPath[i];
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        AddEmitted(uint32_t(node.record.nStart));
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->AddFoundEntry(&node.record, node.name.data(), ScanResultsSink::FsNtfs,
                                                 ScanResultsSink::KindWalked);
        EmitEntriesFound();
    }
    // Only the folders handed over are removed; after a stop, the rest stay pending.
    m_FolderPath.erase(m_FolderPath.begin(), m_FolderPath.begin() + qsizetype(i));
}

// --- lost and deleted records ---

void NTFileSys::LostRecordPass()
{
    if (m_Visited.empty())
        return;
    // The container is made anew in each pass, on the first file that needs it.
    m_bLostContainerMade = 0;
    // Records past the MFT's count or past the map's size are not read, and the first 16 are never
    // considered.
    const uint64_t count = std::min<uint64_t>(MftRecordCount(), m_Visited.size());
    uint8_t buffer[kRecordSize];
    for (uint64_t i = 16; i < count && !theApp.g_bStop; ++i) {
        if (m_Visited[size_t(i)])
            continue;
        m_Visited[size_t(i)] = 1;
        if (ReadFixedRecord(uint32_t(i), buffer) != RecordRefusal::None)
            continue;
        // A record with no $FILE_NAME has parent 0 and is passed over.
        const uint32_t parent = ParentRecord(buffer, kRecordSize);
        if (parent == 0)
            continue;
        const uint8_t flags = RecordFlags(buffer, kRecordSize);
        // Flags 2 and 3 make a folder, kept whatever its name, as a possible parent. Flags 0 and 1
        // make a file, kept only when its name passes the filter. Other flags are passed over.
        if (flags == 2 || flags == 3) {
            m_LostFolders.push_back({uint32_t(i), parent});
        } else if (flags == 0 || flags == 1) {
            // The long name is preferred; FirstFileName is tried when LongFileName finds none.
            QString name = LongFileName(buffer, kRecordSize);
            if (name.isEmpty())
                name = FirstFileName(buffer, kRecordSize);
            if (name.isEmpty())
                continue;
            std::array<char16_t, kNameUnits> text{};
            CopyNameUnits(text.data(), text.size(), name);
            if (IsSelectedFileName(text.data()))
                m_LostFiles.push_back({uint32_t(i), parent});
        }
    }
    if (!theApp.g_bStop)
        PlaceLostFiles();
    // The lists and the map are emptied even after a stop, so a second call returns at once.
    m_LostFolders = {};
    m_LostFiles = {};
    m_Visited = {};
}

// Hands a made-up folder record over as a found folder and marks its id emitted. Later files
// naming it as their parent then take the first branch of PlaceLostFiles.
void NTFileSys::HandOverPlaceholder(DosDir &record, const QString &name)
{
    RootStep();
    ++theApp.g_nFoundCount;
    ++theApp.g_nFoldersFound;
    std::array<char16_t, kNameUnits> text{};
    CopyNameUnits(text.data(), text.size(), name);
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->AddFoundEntry(&record, text.data(), ScanResultsSink::FsNtfs,
                                             ScanResultsSink::KindWalked);
    EmitEntriesFound();
    AddEmitted(uint32_t(record.nId));
}

QString NTFileSys::LostContainerName()
{
    return QStringLiteral("Lost Folder(s)");
}

QString NTFileSys::FolderStandInName(uint64_t record)
{
    return QStringLiteral("Folder ") + QString::number(record);
}

void NTFileSys::EnsureLostContainer()
{
    if (m_bLostContainerMade)
        return;
    DosDir container{};
    container.bAttributes = FatAttribute::Folder;
    container.nId = kLostContainerId;
    container.nStart = kLostContainerId;
    container.nParentId = kRootRecord;
    HandOverPlaceholder(container, LostContainerName());
    m_bLostContainerMade = 1;
}

// A linear search: the first lost folder with this record gives its parent.
bool NTFileSys::FindLostFolder(uint32_t record, uint32_t &parent) const
{
    for (const NtfsLostNode &node : m_LostFolders) {
        if (node.record == record) {
            parent = node.parent;
            return true;
        }
    }
    return false;
}

// Hands the file or folder R over below P: P shown already, P a lost folder of its own (handed
// over first), or a "Folder" + P stand-in inside "Lost Folder(s)".
void NTFileSys::PlaceLostFiles()
{
    // Example: file 700 is under 650, 650 is a lost folder under 600, and 600 is unknown. The
    // chain shows "Folder 600" in the container, then 650 under it, then the file.
    for (size_t i = 0; i < m_LostFiles.size() && !theApp.g_bStop; ++i) {
        g_pCurrentScanResults = theApp.g_pScanResults;
        const NtfsLostNode node = m_LostFiles[i];
        uint32_t grandParent = 0;
        if (node.parent == kRootRecord || IsEmitted(node.parent)) {
            EmitRecord(node.record, node.parent);
        } else if (FindLostFolder(node.parent, grandParent)) {
            EmitLostFolderChain(node.parent, grandParent);
            EmitRecord(node.record, node.parent);
        } else {
            EnsureLostContainer();
            HandOverFolderPlaceholder(node.parent, kLostContainerId);
            EmitRecord(node.record, node.parent);
        }
    }
}

// Hands a lost folder over after its ancestors, climbing by recursion. m_LostChain holds the
// folders waiting on the way up; a parent already in it, the folder itself, or a chain of
// kMaxFolderDepth stops the climb.
void NTFileSys::EmitLostFolderChain(uint32_t folder, uint32_t parent)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    uint32_t grandParent = 0;
    const bool parentInChain = std::find(m_LostChain.begin(), m_LostChain.end(), parent) != m_LostChain.end();
    bool emitted = false;
    uint32_t shownParent = parent;
    if (parent == kRootRecord || IsEmitted(parent)) {
        emitted = EmitRecord(folder, parent);
    } else if (parentInChain || parent == folder || m_LostChain.size() >= size_t(kMaxFolderDepth)) {
        // A chain that comes back on itself: this folder is shown in "Lost Folder(s)".
        EnsureLostContainer();
        shownParent = kLostContainerId;
        emitted = EmitRecord(folder, shownParent);
    } else if (FindLostFolder(parent, grandParent)) {
        // Example: 40 is under 41 and 41 is under 40. The call for 40 pushes 40 and recurses for
        // 41, whose parent 40 is in the chain, so 41 goes into the container and 40 then goes
        // under 41.
        m_LostChain.push_back(folder);
        EmitLostFolderChain(parent, grandParent);
        m_LostChain.pop_back();
        emitted = EmitRecord(folder, parent);
    } else {
        EnsureLostContainer();
        HandOverFolderPlaceholder(parent, kLostContainerId);
        emitted = EmitRecord(folder, parent);
    }
    // A folder whose record cannot be handed over is still shown, as a stand-in, so that what lies
    // below it has a parent in the results.
    if (!emitted)
        HandOverFolderPlaceholder(folder, shownParent);
    else
        AddEmitted(folder);
}

void NTFileSys::HandOverFolderPlaceholder(uint32_t record, uint32_t parent)
{
    DosDir placeholder{};
    placeholder.bAttributes = FatAttribute::Folder;
    placeholder.nId = record;
    placeholder.nStart = record;
    placeholder.nParentId = parent;
    HandOverPlaceholder(placeholder, FolderStandInName(record));
}

// Loads the record, parsed as a file or a folder by its flags, and hands it over under the given
// parent. Returns false, with nothing handed over, when the load fails or no name other than "."
// is found.
bool NTFileSys::EmitRecord(uint32_t record, uint32_t parent)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    LoadedRecord loaded;
    if (LoadRecord(record, RecordParse::ByFlags, loaded) != RecordRefusal::None)
        return false;
    const uint8_t *buffer = loaded.bytes;
    const MftRecordDescriptor &d = loaded.descriptor;
    const uint8_t flags = RecordFlags(buffer, kRecordSize);
    QString name = LongFileName(buffer, kRecordSize);
    if (name.isEmpty())
        name = FirstFileName(buffer, kRecordSize);
    if (name.isEmpty() || name == QLatin1String("."))
        return false;
    DosDir entry{};
    entry.nStart = record;
    entry.nId = record;
    entry.nParentId = parent;
    const StandardTimes times = GetStandardTimes(buffer, kRecordSize);
    entry.dwModifiedHigh = uint32_t(times.modified >> 32);
    entry.dwCreatedHigh = uint32_t(times.created >> 32);
    entry.dwModifiedLow = uint32_t(times.modified);
    entry.dwCreatedLow = uint32_t(times.created);
    entry.bAllocFlag = d.flags;
    // Flags 0 and 2 mark it deleted, and 2 and 3 make it a folder. The alloc flag is the
    // descriptor's 0, 1 or 2 from ParseRecord.
    entry.bDeleted = (flags == 0 || flags == 2) ? 1 : 0;
    entry.bAttributes = (flags == 2 || flags == 3) ? FatAttribute::Folder : FatAttribute::Archive;
    std::array<char16_t, kNameUnits> text{};
    CopyNameUnits(text.data(), text.size(), name);
    if (flags == 2 || flags == 3) {
        entry.nSize = 0;
        RootStep();
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
    } else {
        uint64_t size = 0;
        // A resident value's length is read from its attribute. Otherwise DataSize applies, which
        // gives 0 for a size that is negative or past the volume.
        if (d.kind == KindDataResident)
            size = ResidentLength(buffer, kRecordSize, d.offset);
        else
            size = DataSize(buffer, kRecordSize, false, m_nVolumeSectors);
        // A size of 0 is looked up again: through the attribute list when there is one, else from
        // the run list's byte count when the descriptor has a run offset.
        if (size == 0) {
            if (loaded.hasAttributeList)
                size = GetSizeFromAttributeList(buffer);
            else if (d.offset != 0)
                size = GetRunListBytes(buffer, d);
        }
        entry.nSize = size;
        RootStep();
        ++theApp.g_nFoundCount;
        ++theApp.g_nFilesFound;
        AddSaturating(theApp.g_nTotalBytesFound, size);
    }
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->AddFoundEntry(&entry, text.data(), ScanResultsSink::FsNtfs,
                                             ScanResultsSink::KindWalked);
    EmitEntriesFound();
    return true;
}
