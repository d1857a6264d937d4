#pragma once

// Where the saved entries of a file-system scan go when they are handed to the results again. An
// entry is handed over once its folder is: at once when the folder came before it in the file,
// else as soon as the folder is read. What is still waiting at the end (its folder never came, or
// folders name each other as parents) is placed where the scanner lists what lost its folder: FAT
// and exFAT under a "Root" stand-in for the missing folder at the root, NTFS under a "Folder"
// stand-in inside "Lost Folder(s)"; a folder of a loop directly in that place.
//
// Every entry is handed over at most once, and the work grows with the number of entries only.
// An entry that would make one id stand for two things is refused: a folder whose id another entry
// has, a file with a folder's id. A file may repeat an id under another name or in another folder:
// that is one file with several names; the same name in the same folder again is refused, wherever
// the entry ends up (a name moved to the lost place is checked there).

#include "media/ScanResultsSink.h"
#include "resume/ScanInfoFile.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class EntryPlacer
{
public:
    // `place` hands one entry to the results; false ends the hand-over (a stop, a failure), after
    // which nothing more is handed over.
    using PlaceEntry = std::function<bool(SavedEntry &entry)>;

    EntryPlacer(ScanResultsSink::FsCode fsCode, PlaceEntry place);

    // The root is in the results: the entries under it may follow.
    void RootPlaced();
    // Takes the next entry of the file: handed over now (with whatever waited for it, when it is a
    // folder), kept until its folder comes, or refused.
    void Take(SavedEntry &entry);
    // After the last entry: every entry still waiting is placed where lost entries are listed.
    void PlaceWaiting();

    // Entries refused because their id stood for another entry already, or repeated one.
    uint32_t Refused() const { return m_nRefused; }
    bool Ended() const { return m_bEnded; }

    static uint64_t RootId(ScanResultsSink::FsCode fsCode);
    static uint64_t RootParentId(ScanResultsSink::FsCode fsCode);

private:
    bool Hand(SavedEntry &entry);
    // Hands the entries over that waited for `folderId`, and in turn for theirs.
    void Release(uint64_t folderId);
    // The folder where lost entries go; made at the first need.
    uint64_t LostPlace();
    // Hands over a stand-in folder `id` in `parent` with `name`.
    bool HandStandIn(uint64_t id, uint64_t parent, const QString &name, bool deleted);
    bool IdFree(uint64_t id) const;
    // One name of a file: its id, its folder and the name.
    struct FileName
    {
        uint64_t id = 0;
        uint64_t folder = 0;
        QString name;
        bool operator==(const FileName &) const = default;
        friend size_t qHash(const FileName &n, size_t seed = 0)
        {
            return qHashMulti(seed, n.id, n.folder, n.name);
        }
    };
    // Notes the name of the file `id` in `folder`; false when the file came with it already.
    bool NoteName(uint64_t id, uint64_t folder, const QString &name);

    ScanResultsSink::FsCode m_fsCode;
    PlaceEntry m_place;
    uint64_t m_nRootId = 0;
    uint64_t m_nRootParent = 0;
    QSet<uint64_t> m_PlacedFolders;
    QSet<uint64_t> m_ClaimedFolders; // placed or waiting
    QSet<uint64_t> m_FileIds;
    QSet<FileName> m_FileNames;
    std::vector<SavedEntry> m_Waiting;
    std::vector<bool> m_Done;
    QHash<uint64_t, std::vector<size_t>> m_WaitingByParent;
    QHash<uint64_t, size_t> m_WaitingFolderById;
    bool m_bLostPlaceMade = false;
    uint64_t m_nLostPlace = 0;
    uint32_t m_nRefused = 0;
    bool m_bEnded = false;
};
