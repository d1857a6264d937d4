#pragma once

#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>
#include <type_traits>

struct DosDir;
class DosDirRef;
class QPreviewThread;
class QTreeWidgetItem;
class ResultsWidgets;

// The result index and store of the results window: the entry chain and the indexes of GlobalApp
// that hold a scan's finds, the folder tree's rows by id, the raw scan's folder tree with its
// counts, and the file-type catalogue with its tree.
//
// The lock. theApp.g_ResultsLock guards the result indexes (g_ChildrenByParent, g_ParentById,
// g_EntryById, g_EntryIds, g_NameById, g_TypesByCategory, g_CategorySet, g_EntriesByType,
// g_TypeIdList, g_PreviewCandidates, g_FileTypeIdByExtension), the entry chain (g_pFirstEntry,
// g_pLastEntry, g_pRootItem), the raw scan's folder counts and the records the indexes hold (marks,
// filter flags, counted bits): scanner threads insert while the GUI thread reads and marks. In the
// window only this class takes it, briefly, and never across a hop to the GUI thread, an event loop
// or a dialog; the other parts ask through the readers below or run their work in Locked(). The
// lock is not recursive: work run in Locked() never asks this class again.
//
// Threads: the scanners call the insertions on their own thread. Tree rows are made in the GUI
// thread only, by a blocking queued call to it that returns the row (OnGuiThread).
class ResultIndex
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    ResultIndex(ResultsWidgets &ui, QPreviewThread &previews, QObject *window);
    ~ResultIndex();
    ResultIndex(const ResultIndex &) = delete;
    ResultIndex &operator=(const ResultIndex &) = delete;

    // --- locked access ---
    // Runs `work` with the lock held and returns its result.
    template<typename F> auto Locked(F work) const -> decltype(work());
    // Copies taken under the lock (the holders stay valid until the results are freed).
    QList<DosDirRef *> ChildrenOf(uint64_t key) const;
    QList<DosDirRef *> EntriesOfType(uint64_t typeId) const;
    QList<uint64_t> TypesOfCategory(uint64_t categoryId) const;
    QList<uint64_t> EntryIds() const; // the keys of g_EntryById
    QList<uint64_t> PreviewCandidates() const;
    DosDirRef *EntryRef(uint64_t id) const;
    uint64_t ParentOf(uint64_t id) const;
    QString NameOf(uint64_t id) const; // the file list's name of an entry
    bool Empty() const;

    // --- a new scan, the insertions (ScanResultsSink) and the release ---
    void ResetForNewScan();
    void CreateRootEntry(ScanResultsSink::FsCode fsCode);
    void AddFoundEntry(DosDir *entry, const char16_t *name, ScanResultsSink::FsCode fsCode,
                       ScanResultsSink::EntryKind kind);
    // Frees the entry chain and empties every result index (GUI thread).
    void FreeResults();
    // The number of entries inserted since the reset.
    uint32_t InsertedCount() const;

    // --- the raw scan's tree (callable from the raw scan's thread) ---
    void SetRawRoot();
    void SetRawCategory(char type, uint id);
    void AddRawFolder(void *entry, const QString &name, char type);
    // Writes the raw scan's folder counts into the folder and category captions ("JPEG (12)").
    void ShowFolderCounts();

    // --- folder-tree rows by id ---
    // The row of the folder tree that shows entry `id` (null when none). Rows are remembered as
    // they are made; whoever clears or refills LeftTree forgets or renews them.
    QTreeWidgetItem *FolderRow(uint64_t id) const;
    void ForgetFolderRows();
    void RenewFolderRows();

    // --- file-type catalogue (FileTypes.cpp) ---
    uint64_t GetFileTypeId(const QString &name);
    QString GetExtensionName(uint nExtID) const;
    void FillFileTypeTree();
    int64_t LastFileTypeId() const { return m_nLastFileTypeId; }

    // The caption of the folder tree's root for the selected source.
    enum class RootKind
    {
        FileSystem, // the root of a file-system scan
        Raw,        // the root of a raw scan
        FileTypes,  // the root of the file-type tree
    };
    static QString RootCaption(RootKind kind);

    // The object that blocking calls from the workers are delivered to; the window's destructor
    // serves its queue while it waits for the workers.
    QObject *GuiHop() const { return m_pGuiHop; }
    // Runs `work` in the GUI thread and returns its result: directly on the GUI thread, else by a
    // blocking queued call. Never called with the lock held.
    template<typename F> auto OnGuiThread(F work) -> decltype(work());

private:
    struct FileTypeRecord
    {
        DosDirRef *ref;
        uint64_t key;      // its key in g_ChildrenByParent
        uint64_t id;       // its key in g_EntryById and g_ParentById
        uint64_t parentId; // its value in g_ParentById
        bool ownedByIndex; // g_EntryById took it (and frees it with the results)
    };

    QTreeWidgetItem *MakeFolderRow(uint64_t parentId, uint64_t id, const QString &name, bool deleted);
    QTreeWidgetItem *MakeRawRootItem(const QString &caption);
    QTreeWidgetItem *MakeRawCategoryItem(char type, uint64_t id);
    QTreeWidgetItem *MakeRawFolderItem(const DosDir &folder, const QString &name, char type);
    void ProbeCameraPhoto(DosDir *entry, const QString &name, ScanResultsSink::FsCode fileSystem);
    void DropFileTypeRecords();
    // GetFileTypeId and GetExtensionName with the lock held.
    uint64_t FileTypeIdLocked(const QString &name);
    QString ExtensionNameLocked(uint nExtID) const;
    // Files `ref` under `id` in g_EntryById, keeping a holder it replaces for the release (lock held).
    void FileEntry(uint64_t id, DosDirRef *ref);

    ResultsWidgets &m_ui;
    QPreviewThread &m_previews;
    QObject *m_pGuiHop = nullptr;
    QHash<uint64_t, QTreeWidgetItem *> m_FolderRows;
    // The folder pictures of the picture set, loaded once per scan.
    QIcon m_FolderIcon;
    QIcon m_DeletedFolderIcon;
    QList<FileTypeRecord> m_FileTypeRecords;
    // Chains restarted by a second root, and holders a repeated id pushed out of g_EntryById:
    // both are freed with the results.
    QList<DosDir *> m_OldChains;
    QList<DosDirRef *> m_ReplacedRefs;
    int64_t m_nLastFileTypeId = 0;
    uint32_t m_nInsertedCount = 0;
    int64_t m_nPreviewCandidateCount = 0;
    uint32_t m_nScanPhotoCounter = 0;
    bool m_bPreviewDuringScan = false;
};

template<typename F> auto ResultIndex::Locked(F work) const -> decltype(work())
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    return work();
}

template<typename F> auto ResultIndex::OnGuiThread(F work) -> decltype(work())
{
    using Result = decltype(work());
    if (QThread::currentThread() == m_pGuiHop->thread())
        return work();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(m_pGuiHop, work, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(m_pGuiHop, work, Qt::BlockingQueuedConnection, &result);
        return result;
    }
}
