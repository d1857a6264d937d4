#pragma once

#include "media/ListMode.h"
#include "media/SizeText.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdint>

struct DosDir;
class QTreeWidgetItem;
class ResultIndex;
class ResultsWidgets;

// Marked-entry counters of one list mode.
struct ListModeCounters
{
    uint32_t nMarkedFiles = 0;
    uint32_t nMarkedFolders = 0;
    ByteTotal nMarkedBytes;
};

// The check marks of the results window: the mark byte of each entry per list mode (MarkState),
// the marked counters with their caption, the boxes of the folder tree and the file list, and the
// clearing after a recovery.
//
// Each list mode counts a file at most once: DosDir::bCountedMode holds one bit per list mode
// (ListModeBit), set when the file is added to that mode's counters and cleared when it is taken out
// again, so a mode never subtracts what it did not add.
class ResultMarks
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    ResultMarks(ResultsWidgets &ui, ResultIndex &index);

    // Back to a scan without marks.
    void ResetForNewScan();

    void ApplyFolderCheck(QTreeWidgetItem *folderItem);
    void UpdateParentCheckState(QTreeWidgetItem *folderItem);
    void SetSubtreeMark(QTreeWidgetItem *folderItem, uint8_t state);
    void SetEntryMark(qint64 id, uint8_t state);
    void SetFileMark(qint64 id, uint8_t state);
    qint64 GetParentOfEntry(qint64 id, quint8 attributeMask) const;
    void MarkAllEntries(uint8_t state);
    void CountMarkedFolders();
    void SyncFolderCheckCodes();
    void RefreshRecoverAndCheckCodes();
    int GetRootParentId() const;
    void ShowMarkedSummary();
    void PublishMarkedCounts();
    void UncheckAllItems();
    void ClearAllChecks();
    // A click on a box of the file list.
    void CheckedRightTreeWidgetItem(QTreeWidgetItem *row, int column);
    // Every counter back to 0 (after a recovery).
    void ClearCounters();

    // Adds `file` to the shown mode's counters (marked) or takes it out; called with the results
    // lock held (ResultIndex::Locked).
    void CountFile(DosDir &file, uint8_t state);

    const ListModeCounters &Counters(int listMode) const;
    uint64_t MarkedBytesShown() const { return m_nMarkedBytesShown; }
    uint32_t MarkedFilesShown() const { return m_nMarkedFilesShown; }
    uint32_t MarkedFoldersShown() const { return m_nMarkedFoldersShown; }

private:
    // The counters whose folder count a mode shows: the file list its own, the other two the
    // normal list's.
    ListModeCounters &FolderCounters(int listMode);
    // These two run with the results lock held.
    void ForgetCountedFiles(int listMode);
    qint64 ParentOfEntry(uint64_t id, quint8 attributeMask, int listMode) const;

    ResultsWidgets &m_ui;
    ResultIndex &m_index;
    ListModeCounters m_counters[ListModeCount];
    uint64_t m_nMarkedBytesShown = 0;
    uint32_t m_nMarkedFilesShown = 0;
    uint32_t m_nMarkedFoldersShown = 0;
};
