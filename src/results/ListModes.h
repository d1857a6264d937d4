#pragma once

#include <QCoreApplication>
#include <QList>
#include <QtGlobal>

#include <cstdint>

class FileMask;
class QFilterThread;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class ResultIndex;
class ResultsWidgets;
class RightPane;

// The three list modes of the results window (normal list, file list by type, filtered list): the
// stores that keep the folder tree of each mode, the mode buttons and the build of the filtered
// list.
//
// Each mode keeps its own folder tree. The mode shown lives in LeftTree, the others as copies in
// three hidden trees; a mode's marks reach its store only through the copy made when it is left.
class ListModes
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    // The busy panel of the filtered-list build is a window over `window`.
    ListModes(ResultsWidgets &ui, ResultIndex &index, RightPane &pane, QWidget *window);
    ~ListModes();
    ListModes(const ListModes &) = delete;
    ListModes &operator=(const ListModes &) = delete;

    // --- the stores; a copy into LeftTree renews the id-to-row hash ---
    static bool StoreHasItems(const QTreeWidget *store);
    void CopyTreeItems(QTreeWidget *source, QTreeWidget *target);
    bool HasFileListTree() const;
    bool HasFilteredTree() const;
    void SaveNormalTree();
    void SaveFileListTree();
    void SaveFilteredTree();
    void RestoreNormalTree();
    void RestoreFileListTree();
    void RestoreFilteredTree();
    void CopyNormalToFilteredStore();
    void ResetFilteredStoreChecks();
    void ClearStores();

    // --- the filtered list, its build in the order OnFilterStart runs it ---
    void BuildFilterList();
    void PruneFilteredStore();
    void UpdateFilterList();
    void ClearFilterFlags();
    void SetInFilteredList(qint64 id, quint8 flag);
    // Forgets the last build (with the results).
    void ForgetFilter();

    // --- the mode buttons ---
    void OnNormalList();
    void OnFileList();
    void OnFilteredList();
    // The build of the filtered list, started by its worker.
    void OnFilterStart();
    void CheckListModeButtons(int listMode);

    QFilterThread &FilterWorker() { return *m_filterThread; }
    FileMask *BusyPanel() const { return m_pFileMask; }

    // Totals of the last filtered-list build, and the ids of its folder tree (m_FilterIds).
    uint64_t FilteredBytes = 0;
    uint32_t FilteredFiles = 0;
    QList<uint64_t> m_FilterIds;

private:
    QTreeWidget *StoreOfShownTree() const;
    void SaveLeavingMode();
    void LeaveForListMode();
    void ShowEmptyFilteredList();

    ResultsWidgets &m_ui;
    ResultIndex &m_index;
    RightPane &m_pane;
    QFilterThread *m_filterThread = nullptr;
    FileMask *m_pFileMask = nullptr;
};
