#include "resume/EntryPlacer.h"

#include "scanners/WalkFolderPath.h"
#include "scanners/ntfs/NTFileSys.h"

#include <deque>
#include <utility>

EntryPlacer::EntryPlacer(ScanResultsSink::FsCode fsCode, PlaceEntry place)
    : m_fsCode(fsCode)
    , m_place(std::move(place))
    , m_nRootId(RootId(fsCode))
    , m_nRootParent(RootParentId(fsCode))
{
}

uint64_t EntryPlacer::RootId(ScanResultsSink::FsCode fsCode)
{
    return fsCode == ScanResultsSink::FsFat    ? 1
           : fsCode == ScanResultsSink::FsNtfs ? NTFileSys::kRootRecord
                                               : 0;
}

uint64_t EntryPlacer::RootParentId(ScanResultsSink::FsCode fsCode)
{
    return fsCode == ScanResultsSink::FsExFat ? ~uint64_t(0) : 0;
}

void EntryPlacer::RootPlaced()
{
    m_ClaimedFolders.insert(m_nRootId);
    m_PlacedFolders.insert(m_nRootId);
    Release(m_nRootId);
}

bool EntryPlacer::IdFree(uint64_t id) const
{
    return id != m_nRootParent && !m_ClaimedFolders.contains(id) && !m_FileIds.contains(id);
}

bool EntryPlacer::NoteName(uint64_t id, uint64_t folder, const QString &name)
{
    const qsizetype before = m_FileNames.size();
    m_FileNames.insert(FileName{id, folder, name});
    return m_FileNames.size() != before;
}

void EntryPlacer::Take(SavedEntry &entry)
{
    if (m_bEnded)
        return;
    const DosDir &record = entry.Record;
    const bool folder = record.bAttributes & FatAttribute::Folder;
    // A folder takes an id no other entry has, nor the root's parent's (the root would be listed
    // below it); a file takes no folder's, and its id comes again only under another name or folder.
    if (folder
            ? !IdFree(record.nId)
            : m_ClaimedFolders.contains(record.nId) || !NoteName(record.nId, record.nParentId, entry.Name)) {
        ++m_nRefused;
        return;
    }
    if (folder)
        m_ClaimedFolders.insert(record.nId);
    else
        m_FileIds.insert(record.nId);
    if (m_PlacedFolders.contains(record.nParentId)) {
        if (Hand(entry) && folder)
            Release(record.nId);
        return;
    }
    const size_t index = m_Waiting.size();
    m_WaitingByParent[record.nParentId].push_back(index);
    if (folder)
        m_WaitingFolderById.insert(record.nId, index);
    m_Waiting.push_back(std::move(entry));
    m_Done.push_back(false);
}

bool EntryPlacer::Hand(SavedEntry &entry)
{
    if (m_bEnded)
        return false;
    if (!m_place(entry)) {
        m_bEnded = true;
        return false;
    }
    if (entry.Record.bAttributes & FatAttribute::Folder)
        m_PlacedFolders.insert(entry.Record.nId);
    return true;
}

void EntryPlacer::Release(uint64_t folderId)
{
    // Breadth first with a queue: a forged file may nest its folders as deep as it likes.
    std::deque<uint64_t> folders{folderId};
    while (!folders.empty() && !m_bEnded) {
        const std::vector<size_t> waiting = m_WaitingByParent.take(folders.front());
        folders.pop_front();
        for (const size_t index : waiting) {
            if (m_Done[index])
                continue;
            m_Done[index] = true;
            SavedEntry &entry = m_Waiting[index];
            if (!Hand(entry))
                return;
            if (entry.Record.bAttributes & FatAttribute::Folder)
                folders.push_back(entry.Record.nId);
            // Its name and record are handed over: the copy is not needed again.
            entry = SavedEntry();
        }
    }
}

bool EntryPlacer::HandStandIn(uint64_t id, uint64_t parent, const QString &name, bool deleted)
{
    SavedEntry standIn;
    standIn.Record.bAttributes = FatAttribute::Folder;
    standIn.Record.nId = id;
    standIn.Record.nStart = id;
    standIn.Record.nParentId = parent;
    standIn.Record.bDeleted = deleted ? 1 : 0;
    standIn.Record.bMarkNormal = 3;
    standIn.Name = name;
    m_ClaimedFolders.insert(id);
    return Hand(standIn);
}

uint64_t EntryPlacer::LostPlace()
{
    if (m_bLostPlaceMade)
        return m_nLostPlace;
    m_bLostPlaceMade = true;
    m_nLostPlace = m_nRootId;
    if (m_fsCode != ScanResultsSink::FsNtfs)
        return m_nLostPlace;
    // The NTFS scan lists its lost entries in one folder at the root; a scan that made it saved it.
    const uint64_t container = NTFileSys::kLostContainerId;
    if (m_PlacedFolders.contains(container)) {
        m_nLostPlace = container;
    } else if (IdFree(container) &&
               HandStandIn(container, m_nRootId, NTFileSys::LostContainerName(), false)) {
        m_nLostPlace = container;
        Release(container);
    }
    return m_nLostPlace;
}

void EntryPlacer::PlaceWaiting()
{
    for (size_t i = 0; i < m_Waiting.size() && !m_bEnded; ++i) {
        if (m_Done[i])
            continue;
        // Up through the folders that wait as well, to the first whose parent never came or which
        // closes a loop.
        size_t top = i;
        bool loop = false;
        QSet<size_t> path{i};
        for (;;) {
            const auto up = m_WaitingFolderById.constFind(m_Waiting[top].Record.nParentId);
            if (up == m_WaitingFolderById.cend() || m_Done[*up])
                break;
            if (path.contains(*up)) {
                loop = true;
                break;
            }
            path.insert(*up);
            top = *up;
        }
        const uint64_t place = LostPlace();
        if (m_bEnded || m_Done[i])
            continue;
        const uint64_t missing = m_Waiting[top].Record.nParentId;
        SavedEntry &head = m_Waiting[top];
        if (!loop && IdFree(missing)) {
            const bool ntfs = m_fsCode == ScanResultsSink::FsNtfs;
            const QString name =
                ntfs ? NTFileSys::FolderStandInName(missing) : LostParentStandInName(missing);
            if (HandStandIn(missing, place, name, !ntfs))
                Release(missing);
            continue;
        }
        // A loop, or a parent id that a file or the root's parent has: the top entry goes to the
        // lost place itself, unless another name of the same file has come there already.
        m_Done[top] = true;
        if (!(head.Record.bAttributes & FatAttribute::Folder) &&
            !NoteName(head.Record.nId, place, head.Name)) {
            ++m_nRefused;
            continue;
        }
        head.Record.nParentId = place;
        if (Hand(head) && (head.Record.bAttributes & FatAttribute::Folder))
            Release(head.Record.nId);
    }
}
