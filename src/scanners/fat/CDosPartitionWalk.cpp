// The directory walk of CDosPartition: root area or FAT32 root chain, subfolders, deleted entries
// with the search for their first cluster, and the lost-folder pass over deleted folders.

#include "scanners/fat/CDosPartition.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "scanners/ScannedName.h"

#include <algorithm>
#include <cstring>

namespace {

// Every directory entry is 32 bytes. All buffer walks step by this, and long-name parts are read
// backwards from `offset - 32`.
constexpr uint32_t kEntrySize = 32;
// The first name byte of a deleted entry. CheckDirEntry tests it to allow the high-word search,
// and ParseDirEntry tests it to treat the entry as deleted.
constexpr uint8_t kDeletedMark = 0xE5;
// Case flags of byte 12 of a short-name entry.
constexpr uint8_t kLowerCaseBase = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

// The fields of one 32-byte directory entry.
ByteReader entryFields(const uint8_t *entry)
{
    // The reader is bounded to the entry's 32 bytes. The widest field read, the 4-byte size at 28,
    // still ends inside it.
    return ByteReader(entry, kEntrySize);
}

uint32_t entryCluster(const uint8_t *entry)
{
    const ByteReader fields = entryFields(entry);
    // The low word at byte 26 is joined with the high word at byte 20. For example, a high word of
    // 0x0001 and a low word of 0x0005 give cluster 0x10005 (65541). The high word is read on every
    // FAT kind.
    return uint32_t(fields.u16le(26)) | (uint32_t(fields.u16le(20)) << 16);
}

// The extension of a name: the text after its last ".", empty without one.
QString extensionOf(const char16_t *name)
{
    const size_t length = WideStrLen255(name);
    const QString text = QString::fromUtf16(name, qsizetype(length));
    // The last dot decides. "a.tar.gz" gives "gz", "README" gives an empty string, and "file."
    // gives an empty string as well.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1);
}

bool isMovieBox(const uint8_t *sector)
{
    // The 4 bytes at offset 4 of the sector are compared against this list; any match passes. In
    // an ISO base media file, these bytes are the type of the first box, which follows its 4-byte
    // size.
    static const char *const boxes[] = {"moov", "pdin", "moof", "mfra", "free", "skip", "junk", "wide",
                                        "pnot", "pict", "meta", "meco", "uuid", "mdat", "ftyp"};
    for (const char *box : boxes) {
        if (std::memcmp(sector + 4, box, 4) == 0)
            return true;
    }
    return false;
}

} // namespace

void CDosPartition::WalkVolume()
{
    // The map is prepared before the walk because MarkHandedOver writes into it during the walk.
    PrepareClusterMap();
    g_pCurrentScanResults = theApp.g_pScanResults;
    if (m_nFatKind == FatKindCode::Fat32) {
        uint32_t root = m_nRootCluster;
        // A root cluster that a damaged boot sector puts outside 2..DataLimit(), such as 0 or 1,
        // is replaced by 2, the first data cluster.
        if (root < 2 || root > DataLimit())
            root = 2;
        WalkFat32Root(root);
    } else {
        WalkRootDirectory();
    }
    if (!theApp.g_bStop)
        LostFolderPass();
    // The queue is emptied whether or not the lost-folder pass ran, so no node outlives the walk.
    m_LostFolders.clear();
}

// A folder's first sector holds "." at entry 0 and ".." at entry 1 (bytes 32 and 33). Without
// `needDotDot`, only bytes 0 and 32 are tested. A failed read counts as no match.
bool CDosPartition::FirstSectorStartsWithDots(uint32_t cluster, bool needDotDot)
{
    uint8_t sector[kSectorSize];
    if (!ReadCluster(cluster, 0, sector, 1))
        return false;
    if (needDotDot)
        return sector[0] == '.' && sector[32] == '.' && sector[33] == '.';
    return sector[0] == '.' && sector[32] == '.';
}

// The result has three values. 0 refuses the entry. 1 accepts it. 2 passes over it without
// refusing it: this covers long-name parts, entries with cluster 0 or 1, and volume labels.
// WalkRootDirectory parses only 1. WalkFat32Root drops only 0. VisitLostFolder continues past 2
// and leaves the sector on 0.
int CDosPartition::CheckDirEntry(const uint8_t *entry, uint64_t clusterLimit, uint32_t *outCluster)
{
    const uint8_t attributes = entry[11];
    if (attributes == FatAttribute::LongNamePart)
        return 2;
    // Any attribute bit beyond FatAttribute::AllBits marks bytes that are not a directory entry.
    if (attributes > FatAttribute::AllBits)
        return 0;
    const uint32_t cluster = entryCluster(entry);
    if (cluster > clusterLimit)
        return 0;
    const ByteReader fields = entryFields(entry);
    // The size is weighed in whole sectors against the data area. For example, a size of
    // 0x7FFFFFFF bytes is 4,194,303 sectors, and it is refused on any smaller data area.
    if (fields.u32le(28) / kSectorSize > DataSectors())
        return 0;
    // A NUL anywhere in the 11 name bytes refuses the entry.
    for (int i = 0; i < 11; ++i) {
        if (entry[i] == 0)
            return 0;
    }
    const uint16_t date = fields.u16le(24);
    // The month is in bits 5 to 8 and the day in bits 0 to 4. For example, 0x5A21 gives month
    // (0x5A21 >> 5) & 0xF = 1 and day 0x21 & 0x1F = 1, so it passes. A month of 0 or 13 to 15, or
    // a day of 0, is refused.
    const int month = (date >> 5) & 0x0F;
    if (date == 0 || month < 1 || month > 12 || (date & 0x1F) == 0)
        return 0;
    if (attributes < FatAttribute::VolumeLabel)
        return 0;
    // Only the 8 base-name bytes of an archive entry are checked for path characters; the
    // extension bytes are not.
    if (attributes & FatAttribute::Archive) {
        static const char forbidden[] = "\\/:*?\"<>|";
        for (int i = 0; i < 8; ++i) {
            if (std::memchr(forbidden, entry[i], sizeof forbidden - 1))
                return 0;
        }
    } else if ((attributes & FatAttribute::Folder) && cluster >= 2) {
        // The cluster is confirmed as a folder only if its first sector starts like one. The
        // exception is a deleted FAT32 entry, which may have lost its high word.
        if (!FirstSectorStartsWithDots(cluster, false)) {
            if (m_nFatKind != FatKindCode::Fat32 || entry[0] != kDeletedMark)
                return 0;
            // A deleted FAT32 folder whose high cluster word was cleared: try the next high words.
            uint64_t candidate = cluster;
            // Up to 15 high words are tried. For example, a low cluster of 0x1234 gives 0x11234,
            // 0x21234, and so on up to 0xF1234, stopping at `clusterLimit`. If none matches,
            // `outCluster` stays untouched and the entry still falls through to be accepted.
            for (int i = 0; i < 15; ++i) {
                candidate += 0x10000;
                if (candidate >= clusterLimit)
                    break;
                if (FirstSectorStartsWithDots(uint32_t(candidate), false)) {
                    if (outCluster)
                        *outCluster = uint32_t(candidate);
                    break;
                }
            }
        }
    }
    // An entry whose cluster is 0 or 1, such as an empty file, is passed over with 2 rather than
    // refused.
    if ((cluster & 0xFFFF) < 2 && (cluster >> 16) == 0)
        return 2;
    if (attributes & FatAttribute::VolumeLabel)
        return 2;
    return 1;
}

bool CDosPartition::DeletedFileCandidatePasses(const QString &extension, const uint8_t *s)
{
    // The cluster's first bytes must match the signature the extension implies. The extension's
    // case is ignored, and an extension not tested here fails.
    const QString ext = extension.toLower();
    if (ext == u"doc" || ext == u"xls" || ext == u"ppt")
        return s[0] == 0xD0 && s[1] == 0xCF && s[2] == 0x11 && s[3] == 0xE0;
    if (ext == u"docx" || ext == u"xlsx" || ext == u"pptx")
        return s[0] == 0x50 && s[1] == 0x4B && s[2] == 0x03 && s[3] == 0x04;
    if (ext == u"pdf")
        return std::memcmp(s, "%PDF-1.", 7) == 0;
    if (ext == u"mp4" || ext == u"mov")
        return isMovieBox(s);
    if (ext == u"avi")
        return std::memcmp(s, "RIFF", 4) == 0;
    if (ext == u"jpg" || ext == u"jpeg")
        return s[0] == 0xFF && s[1] == 0xD8;
    if (ext == u"zip")
        return s[0] == 0x50 && s[1] == 0x4B;
    if (ext == u"mp3")
        return (s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA) ||
               (s[0] == 0xFF && (s[1] == 0xFA || s[1] == 0xFB || s[1] == 0xE3)) ||
               (s[0] == 'I' && s[1] == 'D' && s[2] == '3');
    return false;
}

// Parses the entry at `offset` of a directory buffer into `record` and `name`. The long name is
// gathered from the entries before it, reaching back into the previous directory cluster once.
bool CDosPartition::ParseDirEntry(const uint8_t *buffer, size_t size, uint32_t offset, DosDir *record,
                                  int64_t prevCluster, char16_t *name, uint32_t currentCluster)
{
    const ByteReader bytes(buffer, size);
    // An offset whose 32 bytes do not all fit in the buffer is refused before any byte of the
    // entry is read.
    if (!bytes.has(offset, kEntrySize))
        return false;
    const uint8_t *entry = buffer + offset;
    // The "." and ".." entries of a folder, and the end-of-directory marker, are not parsed.
    if (entry[0] == '.' || entry[0] == 0)
        return false;
    const uint8_t attributes = entry[11];
    if (attributes == FatAttribute::LongNamePart || (attributes & FatAttribute::VolumeLabel))
        return false;
    record->bAttributes = attributes;
    const uint32_t cluster = entryCluster(entry);
    // Clusters from 2 to m_nClusterCount - 1 are accepted. An entry id is taken only once this
    // check has passed.
    if (cluster >= m_nClusterCount || cluster < 2)
        return false;
    record->nStart = cluster;
    record->nId = m_nNextEntryId++;
    const ByteReader fields = entryFields(entry);
    // Only FAT32 entries have their creation date and time read from bytes 16 and 14. FAT12/16
    // entries copy the modification values into both fields.
    if (m_nFatKind == FatKindCode::Fat32) {
        record->dwModifyDate = fields.u16le(24);
        record->dwCreateDate = fields.u16le(16);
        record->dwModifyTime = fields.u16le(22);
        record->dwCreateTime = fields.u16le(14);
    } else {
        record->dwModifyDate = record->dwCreateDate = fields.u16le(24);
        record->dwModifyTime = record->dwCreateTime = fields.u16le(22);
    }
    const uint64_t size32 = fields.u32le(28);
    // The size is limited by the data area in bytes. For example, 1,000 data sectors allow at most
    // 512,000 bytes.
    if (size32 > DataSectors() * kSectorSize)
        return false;
    record->nSize = (attributes & FatAttribute::Folder) ? 0 : size32;

    // Long name: the parts stand before the entry, the first part nearest to it.
    size_t units = 0;
    std::memset(name, 0, kNameUnits * sizeof(char16_t));
    std::vector<uint8_t> previous;
    const uint8_t *walk = buffer;
    int64_t at = int64_t(offset) - kEntrySize;
    bool reachedBack = false;
    // Each long-name part holds 13 UTF-16 units: 5 at bytes 1 to 9, 6 at bytes 14 to 24, and 2 at
    // bytes 28 and 30.
    static const int partOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (;;) {
        if (at < 0) {
            // The gathering reaches back only once, and only into a real cluster (2 or above). -1,
            // 0 and 1 stand for no previous cluster.
            if (reachedBack || prevCluster == -1 || prevCluster == 0 || prevCluster == 1)
                break;
            reachedBack = true;
            // The name began at the end of the previous directory cluster.
            const uint32_t count = m_nSectorsPerCluster > 1 ? 2 : 1;
            previous.assign(size_t(count) * kSectorSize, 0);
            // Only the last two sectors of the previous cluster are read, or its only sector. For
            // example, with 8 sectors per cluster, sectors 6 and 7 are read and `at` starts at
            // 1024 - 32 = 992. The buffer is zero-filled first, so entries a read leaves untouched
            // end the gathering.
            const uint16_t from = uint16_t(m_nSectorsPerCluster > 1 ? m_nSectorsPerCluster - 2 : 0);
            ReadCluster(uint64_t(prevCluster), from, previous.data(), uint16_t(count));
            walk = previous.data();
            at = int64_t(previous.size()) - kEntrySize;
        }
        const uint8_t *part = walk + at;
        if (part[11] != FatAttribute::LongNamePart)
            break;
        // A name that would not leave room for its terminating NUL refuses the whole entry.
        if (units + 13 > kNameUnits - 1)
            return false;
        const ByteReader partFields = entryFields(part);
        for (int o : partOffsets)
            name[units++] = char16_t(partFields.u16le(size_t(o)));
        at -= kEntrySize;
    }
    name[std::min(units, kNameUnits - 1)] = 0;

    // The short name is built only when no long-name part stood before the entry.
    if (units == 0) {
        // 8.3 name: base up to its first blank, then "." and the extension when there is one. Byte 12
        // says which part the system that wrote the entry stores upper case but shows lower case
        // (0x08 the base, 0x10 the extension), as Windows and Linux write "readme.txt".
        const uint8_t caseFlags = entry[12];
        // For example, "README  TXT" with flags 0x18 is shown as "readme.txt". With flag 0x08
        // alone it is shown as "readme.TXT".
        auto shown = [caseFlags](uint8_t c, uint8_t lowerFlag) {
            return char16_t((caseFlags & lowerFlag) && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        };
        QString base;
        for (int i = 0; i < 8 && entry[i] != ' '; ++i)
            base += QChar(shown(entry[i], kLowerCaseBase));
        QString ext;
        for (int i = 8; i < 11 && entry[i] != ' '; ++i)
            ext += QChar(shown(entry[i], kLowerCaseExtension));
        // The 0xE5 mark replaced the first letter, so "X" stands in for it. For example,
        // "\xE5EPORT  DOC" becomes "XEPORT.DOC".
        if (entry[0] == kDeletedMark && !base.isEmpty())
            base[0] = QLatin1Char('X');
        if (base.isEmpty())
            return false;
        QString text = ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
        // A "/" in a short name is replaced by "-". Long names keep theirs.
        text.replace(QLatin1Char('/'), QLatin1Char('-'));
        std::memcpy(name, text.utf16(), size_t(text.size()) * sizeof(char16_t));
        name[text.size()] = 0;
    }

    // A live entry in a live folder is done here. An entry inside a deleted folder (with
    // `bDeleted` set by the template) goes on as deleted even when its first byte is intact.
    if (entry[0] != kDeletedMark && !record->bDeleted)
        return true;

    // A deleted entry: its first cluster may have lost its high word; try the likely ones.
    record->bDeleted = 1;
    const bool folder = attributes & FatAttribute::Folder;
    // The attributes are reduced to Folder or Archive alone.
    record->bAttributes = folder ? FatAttribute::Folder : FatAttribute::Archive;
    QString extension;
    if (!folder) {
        extension = extensionOf(name);
        static const char16_t *const searched[] = {u"doc",  u"xls", u"ppt",  u"docx", u"xlsx",
                                                   u"pptx", u"pdf", u"mp4",  u"mov",  u"mpg",
                                                   u"avi",  u"jpg", u"jpeg", u"zip",  u"mp3"};
        bool listed = false;
        for (const char16_t *e : searched)
            listed = listed || extension.compare(QString::fromUtf16(e), Qt::CaseInsensitive) == 0;
        // Files with other extensions keep the entry's own cluster. There is no signature to test
        // a candidate against.
        if (!listed)
            return true;
    }
    const uint32_t low = cluster & 0xFFFF;
    std::vector<uint32_t> candidates{cluster};
    // This candidate takes the high word of the directory cluster the entry was found in; it is
    // added only when that cluster is known.
    if (currentCluster != 0)
        candidates.push_back((currentCluster & 0xFFFF0000u) | low);
    for (uint32_t k = 1; k <= 13; ++k)
        candidates.push_back((((uint32_t(entry[21]) << 8) | k) << 16) | low);
    uint8_t sector[kSectorSize];
    for (size_t i = 0; i < candidates.size() && !theApp.g_bStop; ++i) {
        const uint32_t candidate = candidates[i];
        if (candidate >= m_nClusterCount || candidate < 2) {
            // From the third candidate on, the values only grow. The first one that is too large
            // therefore ends the search, while the first two are just passed over.
            if (i >= 2)
                break;
            continue;
        }
        if (!ReadCluster(candidate, 0, sector, 1))
            continue;
        // A folder candidate needs "." at 0 and ".." at 32 and 33.
        const bool passes = folder ? (sector[0] == '.' && sector[32] == '.' && sector[33] == '.')
                                   : DeletedFileCandidatePasses(extension, sector);
        if (passes) {
            // The first candidate that passes wins. If none passes, `nStart` stays the entry's
            // cluster.
            record->nStart = candidate;
            break;
        }
    }
    return true;
}

void CDosPartition::BuildSelectedExtensions()
{
    m_SelectedExtensions.clear();
    // The enabled headers' type names are stored upper case. The set is built on the first lookup
    // and kept from then on.
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        if (h->Enabled)
            m_SelectedExtensions.insert(
                QString::fromLatin1(CarvedTypeName(h->Extension, sizeof h->Extension)).toUpper());
    }
    m_bSelectedExtensionsBuilt = true;
}

bool CDosPartition::IsSelectedExtension(const QString &extension)
{
    if (!m_bSelectedExtensionsBuilt)
        BuildSelectedExtensions();
    const QString key = SelectedExtensionKey(extension);
    // The key must be non-empty and in the set.
    return !key.isEmpty() && m_SelectedExtensions.contains(key);
}

bool CDosPartition::IsSelectedFileName(const char16_t *name)
{
    const size_t length = WideStrLen255(name);
    const QString text = QString::fromUtf16(name, qsizetype(length));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // A name without a dot, such as "README", is never selected.
    if (dot < 0)
        return false;
    return IsSelectedExtension(text.mid(dot + 1));
}

bool CDosPartition::IsLostFolderQueued(uint64_t firstCluster) const
{
    return m_LostFolders.isQueued(firstCluster);
}

void CDosPartition::UnqueueLostFolder(uint64_t firstCluster)
{
    m_LostFolders.unqueue(firstCluster);
}

void CDosPartition::HandOverFile(DosDir *record, const char16_t *name, bool fat32Root)
{
    // Unselected files are dropped before anything is handed over.
    if (!IsSelectedFileName(name))
        return;
    HandOverWalkedFile(record, name, true);
    // FAT32 root files do not step the bar; WalkFat32Root steps it once for each root cluster.
    if (!fat32Root)
        emit StepProgressBar();
}

// A deleted file's first cluster is marked in the map: the carving does not find it again. While
// the root is unreadable, every cluster the file is read from is noted, for the same reason.
void CDosPartition::MarkHandedOver(const DosDir &record)
{
    if (m_bRootUnreadable)
        NoteFoundFileClusters(GetClusterRuns(record.nStart, record.nSize, record.bDeleted));
    const uint64_t cluster = record.nStart;
    // Cluster 2 is never marked. The bound is both the cluster count and the map's size, so a
    // short map is never written past.
    if (record.bDeleted && cluster != 2 && cluster >= 2 && cluster <= m_nClusterCount &&
        cluster < m_ClusterMap.size())
        m_ClusterMap[size_t(cluster)] = 2;
}

void CDosPartition::MarkFolderWalked(uint64_t cluster)
{
    m_WalkedFolders.insert(cluster);
}

// A folder entry met by a walk: a live one is walked at once (its path waits on the chain until a
// file below it is kept); a deleted one is queued for the lost-folder pass.
void CDosPartition::MeetFolder(DosDir *record, const char16_t *name, uint32_t entryOffset,
                               uint32_t dirCluster, int64_t prevDirCluster, uint8_t walkingDeleted)
{
    const uint64_t cluster = record->nStart;
    if (!record->bDeleted) {
        // A folder pointing at one already walked (an ancestor, on a damaged volume) is not entered.
        if (IsFolderEmitted(cluster) || m_WalkedFolders.contains(cluster) ||
            m_nFolderDepth >= kMaxFolderDepth)
            return;
        // A deleted entry met earlier may have queued this cluster. It is taken out because it is
        // now walked as a live folder.
        UnqueueLostFolder(cluster);
        PushFolderNode(*record, name);
        WalkFolder(record->nId, uint32_t(cluster), walkingDeleted);
        PopFolderNode();
        return;
    }
    // Deleted folders are queued at most once for each first cluster, and none once the queue is
    // full.
    if (IsFolderEmitted(cluster) || IsLostFolderQueued(cluster) || m_LostFolders.full())
        return;
    LostFolderNode node;
    node.firstCluster = cluster;
    node.parentId = record->nParentId;
    node.entryOffset = entryOffset;
    node.dirCluster = dirCluster;
    node.prevDirCluster = prevDirCluster;
    m_LostFolders.push(node);
}

void CDosPartition::WalkRootDirectory()
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    std::vector<uint8_t> area(size_t(m_nRootDirSectors) * kSectorSize, 0);
    // Without a root area (m_nRootDirSectors of 0), there is nothing to walk.
    if (area.empty())
        return;
    // A region that gives nothing leaves the volume to the carving of every cluster.
    if (!ReadVolumeSectors(RootAreaSector(), area.data(), m_nRootDirSectors))
        m_bRootUnreadable = 1;
    // The area is zero-filled. A read that leaves it untouched ends the loop at its first entry.
    const uint64_t dataLimit = DataLimit();
    std::array<char16_t, kNameUnits> name{};
    for (uint32_t offset = 0; offset + kEntrySize <= area.size() && !theApp.g_bStop; offset += kEntrySize) {
        const uint8_t *entry = area.data() + offset;
        // A first byte of 0 marks the end of the directory.
        if (entry[0] == 0)
            break;
        // Long-name parts are skipped here. ParseDirEntry still gathers them from before each
        // short entry.
        if (CheckDirEntry(entry, dataLimit, nullptr) != 1)
            continue;
        DosDir record{};
        // -1 is passed because the root area has no previous cluster to reach back into.
        if (!ParseDirEntry(area.data(), area.size(), offset, &record, -1, name.data(), 0))
            continue;
        // Id 1 is the root's, the parent of every root entry.
        record.nParentId = 1;
        if (record.bAttributes & FatAttribute::Folder)
            MeetFolder(&record, name.data(), offset, 0, -1, 0);
        else
            HandOverFile(&record, name.data(), false);
    }
}

void CDosPartition::WalkFat32Root(uint32_t rootCluster)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    const std::vector<uint64_t> chain = GetFatChain(rootCluster);
    const uint64_t dataLimit = DataLimit();
    std::vector<uint8_t> buffer(ClusterBytes(), 0);
    std::array<char16_t, kNameUnits> name{};
    int64_t previous = -1;
    uint64_t valid = 0;
    bool ended = false;
    for (size_t i = 0; i < chain.size() && !ended && !theApp.g_bStop; ++i) {
        // A whole cluster without one valid entry is taken to mean the chain has left the root.
        if (i > 0 && valid == 0)
            break;
        const uint32_t cluster = uint32_t(chain[i]);
        std::fill(buffer.begin(), buffer.end(), 0);
        // A first cluster that gives nothing leaves the volume to the carving of every cluster.
        if (!ReadCluster(cluster, 0, buffer.data(), m_nSectorsPerCluster) && i == 0)
            m_bRootUnreadable = 1;
        // A cluster that begins with "." belongs to a subfolder: the chain has left the root.
        if (buffer[0] == '.')
            break;
        for (uint32_t offset = 0; offset + kEntrySize <= buffer.size() && !theApp.g_bStop;
             offset += kEntrySize) {
            const uint8_t *entry = buffer.data() + offset;
            if (entry[0] == 0) {
                ended = true;
                break;
            }
            uint32_t found = 0;
            // Only refused entries are dropped here. Long-name parts and cluster-0/1 entries reach
            // ParseDirEntry, which refuses them itself.
            if (CheckDirEntry(entry, dataLimit, &found) == 0)
                continue;
            DosDir record{};
            if (!ParseDirEntry(buffer.data(), buffer.size(), offset, &record, previous, name.data(), 0))
                continue;
            ++valid;
            record.nParentId = 1;
            if (record.bAttributes & FatAttribute::Folder) {
                // `found` stays 0 unless CheckDirEntry's high-word search found a folder, so only
                // a found cluster replaces `nStart`.
                if (found > 2)
                    record.nStart = found;
                // The root cluster and its predecessor are kept with a queued folder. The
                // lost-folder pass can then re-read its entry and long name.
                MeetFolder(&record, name.data(), offset, cluster, previous, 0);
            } else {
                HandOverFile(&record, name.data(), true);
            }
        }
        emit StepProgressBar();
        previous = cluster;
    }
}

void CDosPartition::WalkFolder(uint64_t folderId, uint32_t firstCluster, uint8_t contiguous)
{
    // Marking the folder before its entries are read stops any child that points back at it.
    if (m_nFolderDepth >= kMaxFolderDepth || m_WalkedFolders.contains(firstCluster))
        return;
    MarkFolderWalked(firstCluster);
    ++m_nFolderDepth;
    const std::vector<uint64_t> chain =
        contiguous ? std::vector<uint64_t>{firstCluster} : GetFatChain(firstCluster);
    DosDir recordTemplate{};
    recordTemplate.bDeleted = contiguous;
    recordTemplate.nParentId = folderId;
    std::vector<uint8_t> buffer(ClusterBytes(), 0);
    int64_t previous = -1;
    // Every cluster of the (loop-free) chain is read: a cluster of unselected files says nothing
    // about the next one.
    for (size_t i = 0; i < chain.size() && !theApp.g_bStop; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0);
        ReadCluster(chain[i], 0, buffer.data(), m_nSectorsPerCluster);
        // The break happens only when neither byte 0 nor byte 32 is ".", so one dot is enough to
        // go on.
        if (i == 0 && buffer[0] != '.' && buffer[32] != '.')
            break;
        // An end-of-directory marker stops the chain as well.
        if (!ParseFolderCluster(buffer.data(), buffer.size(), &recordTemplate, previous, uint32_t(chain[i])))
            break;
        previous = int64_t(chain[i]);
    }
    --m_nFolderDepth;
}

// The result is false when an end-of-directory marker was met, which tells WalkFolder to stop. It
// is true when the cluster ran out without one.
bool CDosPartition::ParseFolderCluster(const uint8_t *buffer, size_t size, DosDir *recordTemplate,
                                       int64_t prevCluster, uint32_t currentCluster)
{
    std::array<char16_t, kNameUnits> name{};
    const uint8_t folderDeleted = recordTemplate->bDeleted;
    for (uint32_t offset = 0; offset + kEntrySize <= size && !theApp.g_bStop; offset += kEntrySize) {
        const uint8_t *entry = buffer + offset;
        if (entry[0] == 0)
            return false;
        // Each entry starts from a fresh copy of the template. This is needed because
        // ParseDirEntry sets `bDeleted` on deleted entries.
        DosDir record = *recordTemplate;
        record.bDeleted = folderDeleted;
        if (!ParseDirEntry(buffer, size, offset, &record, prevCluster, name.data(), currentCluster))
            continue;
        if (record.bAttributes == 0) {
            // No attribute bits: a folder when its first cluster starts like one.
            record.bAttributes = FirstSectorStartsWithDots(uint32_t(record.nStart), false)
                                     ? FatAttribute::Folder
                                     : FatAttribute::Archive;
        }
        if (record.bAttributes & FatAttribute::Folder) {
            record.nSize = 0;
            // A folder inside a deleted folder is walked as deleted too, because `folderDeleted`
            // becomes its `contiguous`.
            MeetFolder(&record, name.data(), offset, currentCluster, prevCluster, folderDeleted);
        } else {
            HandOverFile(&record, name.data(), false);
        }
    }
    return true;
}

void CDosPartition::LostFolderPass()
{
    theApp.g_bLostFolderPass = 1;
    const size_t areaBytes = size_t(m_nRootDirSectors) * kSectorSize;
    // The buffer is sized to hold either one cluster or the whole FAT12/16 root area, whichever
    // the node needs.
    std::vector<uint8_t> buffer(std::max<size_t>(ClusterBytes(), areaBytes), 0);
    std::array<char16_t, kNameUnits> name{};
    // The queue grows while it is walked (deleted folders inside lost ones); the index keeps up.
    for (size_t i = 0; i < m_LostFolders.size() && !theApp.g_bStop; ++i) {
        g_pCurrentScanResults = theApp.g_pScanResults;
        const LostFolderNode node = m_LostFolders.at(i);
        // A folder walked or emitted since it was queued is not visited again.
        if (node.firstCluster < 2 || IsFolderEmitted(node.firstCluster) ||
            m_WalkedFolders.contains(node.firstCluster))
            continue;
        DosDir record{};
        record.bDeleted = 1;
        record.nParentId = node.parentId;
        std::fill(buffer.begin(), buffer.end(), 0);
        size_t filled = 0;
        // The parent directory is re-read so the entry can be parsed again for its name and a
        // fresh id.
        if (node.dirCluster == 0 && m_nFatKind != FatKindCode::Fat32) {
            ReadVolumeSectors(RootAreaSector(), buffer.data(), m_nRootDirSectors);
            filled = areaBytes;
        } else {
            ReadCluster(node.dirCluster, 0, buffer.data(), m_nSectorsPerCluster);
            filled = ClusterBytes();
        }
        if (!ParseDirEntry(buffer.data(), filled, node.entryOffset, &record, node.prevDirCluster, name.data(),
                           0))
            continue;
        // The queued cluster is used, not the one ParseDirEntry's candidate search picked.
        record.nStart = node.firstCluster;
        record.nSize = 0;
        PushFolderNode(record, name.data());
        // VisitLostFolder may pop the node itself. The depth taken here shows whether it did, so
        // the node is popped once only.
        const size_t depth = m_FolderPath.depth();
        // A deleted folder whose first sector still starts with the two dots is walked normally.
        // Otherwise its entries are searched for.
        if (FirstSectorStartsWithDots(uint32_t(node.firstCluster), false))
            WalkFolder(record.nId, uint32_t(node.firstCluster), 1);
        else
            VisitLostFolder(record.nId, uint32_t(node.firstCluster), 1);
        if (m_FolderPath.depth() == depth)
            PopFolderNode();
    }
    theApp.g_bLostFolderPass = 0;
}

// A deleted folder whose first sector no longer starts with "." and "..": its entries are looked
// for from the second sector on.
void CDosPartition::VisitLostFolder(uint64_t folderId, uint32_t firstCluster, uint8_t deleted)
{
    // This guard works with the marking in WalkFolder, so a folder is visited only once by either.
    if (m_WalkedFolders.contains(firstCluster))
        return;
    MarkFolderWalked(firstCluster);
    std::vector<uint8_t> buffer(ClusterBytes(), 0);
    ReadCluster(firstCluster, 0, buffer.data(), m_nSectorsPerCluster);
    DosDir recordTemplate{};
    recordTemplate.bDeleted = deleted;
    recordTemplate.nParentId = folderId;
    // With one sector per cluster, no sector is searched and the node is just popped.
    for (uint32_t s = 1; s < m_nSectorsPerCluster && !theApp.g_bStop; ++s) {
        for (uint32_t offset = s * kSectorSize; offset < (s + 1) * kSectorSize; offset += kEntrySize) {
            const int check = CheckDirEntry(buffer.data() + offset, m_nClusterCount, nullptr);
            if (check == 2)
                continue;
            // A refused entry ends that sector; the search goes on with the next one.
            if (check == 0)
                break;
            const uint32_t filesBefore = theApp.g_nFilesFound;
            const uint32_t from = s * kSectorSize;
            // Parsing starts at the sector where the first accepted entry lies and runs to the end
            // of the cluster.
            ParseFolderCluster(buffer.data() + from, buffer.size() - from, &recordTemplate, -1, 0);
            // The node is popped here only when the parse found no file.
            if (theApp.g_nFilesFound == filesBefore)
                PopFolderNode();
            return;
        }
    }
    // No sector held an entry, so the node pushed by the caller is popped.
    PopFolderNode();
}
