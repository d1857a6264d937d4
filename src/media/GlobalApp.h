#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CDosPartition;
class CexFAT;
class NTFileSys;
struct HeaderEntry;
struct FolderCountNode;
struct DosDir;
class DosDirRef;
class ScanResultsSink;
class QTreeWidgetItem;
class QWidget;

// The lock of the result indexes: a plain mutex that is taken once at a time per thread. A second
// take by the thread that holds it would wait for itself; it ends the program with a message
// instead, so the fault shows where it is made.
class ResultsMutex
{
public:
    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

// The found counters of a scan, cleared together as a scan or a scanner starts.
struct ScanCounters
{
    std::atomic<uint32_t> g_nFoundCount{0};
    std::atomic<uint32_t> g_nFilesFound{0};
    std::atomic<uint32_t> g_nFoldersFound{0};
    std::atomic<uint64_t> g_nTotalBytesFound{0};

    void reset()
    {
        g_nFoundCount = 0;
        g_nFilesFound = 0;
        g_nFoldersFound = 0;
        g_nTotalBytesFound = 0;
    }
};

// The program-wide state: paths and texts several windows share, the stop and busy flags of the
// workers, the found counters of a scan, the heads of the shared lists, the result indexes and the
// long-lived scanner objects. One object, `theApp`, built before main.
//
// Flags and counters that one thread writes while another reads are std::atomic. The three outputs
// a recogniser leaves for its caller to read right after the call (title, category, MPEG frame
// header) are per thread: a preview on the GUI thread and a scan on a worker each see their own.
class GlobalApp : public QObject, public ScanCounters
{
public:
    GlobalApp();
    ~GlobalApp() override;

    ScanCounters &Counters() { return *this; }

    // The results window's answer to AddDirToTree: raises g_bTreeItemAdded and wakes the scan
    // waiting for it.
    void AckTreeItem();
    // Waits until g_bTreeItemAdded is raised (true) or a stop is raised or `timeout` passes
    // (false, unless the flag came meanwhile).
    bool WaitTreeItem(std::chrono::microseconds timeout);

    // The runs g_bStop ends (a scan, a resume, a save, an imaging) are numbered. A run opens as it
    // is started and closes as its worker ends; both lower g_bStop. The user's stop is raised
    // only for the run it was asked about and only while that run is open, so an answer that
    // comes after its run ended stops nothing, and no run starts with a stop already raised.
    // Returns the number of the run opened.
    uint64_t OpenStopRun();
    // Closes `run` when it is the open one.
    void CloseStopRun(uint64_t run);
    // The open run; 0 when none is.
    uint64_t OpenRun() const;
    // Raises g_bStop when `run` is open; false (nothing raised) otherwise.
    bool RaiseStop(uint64_t run);

    // Frees every entry of g_EntryById, deletes the scanner objects, empties the indexes and, when
    // asked at start-up, starts the partner launcher.
    void ResetScanState();

    // Message dialogs; defined with the widgets, the core only declares them.
    int ShowSmallMessage(const QString &text, int lineCount);
    int ShowMediumMessage(const QString &heading, const QString &text);

    // --- worker flags (shared between threads) ---
    std::atomic<uint8_t> g_bStop{0};
    std::atomic<uint8_t> g_bBusy{0};
    std::atomic<uint8_t> g_bOpticalMedia{0};
    std::atomic<uint8_t> g_bImageMode{0};
    std::atomic<uint8_t> g_bTreeItemAdded{0};
    uint8_t g_bBigEndianHost = 0;
    std::atomic<uint8_t> g_bLostFolderPass{0};
    uint8_t g_bLaunchOnClose = 0;
    // The program is ending on a termination request (SIGTERM, SIGINT, SIGHUP): windows close
    // without asking anything.
    std::atomic<uint8_t> g_bTerminating{0};

    QString g_strImagePath;
    QString g_strLauncherExeName;
    QString g_strHeaderFilePath;
    QString g_strWorkDir;
    static thread_local QString g_strFileTitle;
    QString g_strScrollBarStyle;
    float g_fDpiScale = 0.0f;

    // --- scan counters (the found counters are in ScanCounters) ---
    std::atomic<int32_t> g_nScanSectorSize{512};
    static thread_local uint8_t g_nFoundCategory;
    std::atomic<uint32_t> g_nNextFolderId{0};
    std::atomic<uint32_t> g_nPreviewCounter{0};
    static thread_local uint32_t g_nMpegAudioHeader;
    QElapsedTimer g_ScanClock;

    // --- shared lists and indexes ---
    ScanResultsSink *g_pScanResults = nullptr;
    HeaderEntry *g_pHeaderList = nullptr;
    HeaderEntry *g_pHeaderListTail = nullptr;
    HeaderEntry *g_pActiveHeaders = nullptr;
    HeaderEntry *g_pActiveHeadersTail = nullptr;
    FolderCountNode *g_pFolderCountsHead = nullptr;
    FolderCountNode *g_pFolderCountsTail = nullptr;

    // Guards the result indexes below when a worker fills them while the GUI thread reads them
    // (what it guards and how it is taken: results/ResultIndex.h).
    ResultsMutex g_ResultsLock;
    QMultiHash<uint64_t, DosDirRef *> g_ChildrenByParent;
    QMultiHash<uint64_t, uint64_t> g_ParentById;
    QHash<uint64_t, DosDirRef *> g_EntryById; // owns the entries
    QList<uint64_t> g_EntryIds;
    QList<uint64_t> g_BadSectorList;

    CDosPartition *g_pDosPartition = nullptr;
    CexFAT *g_pExFat = nullptr;
    NTFileSys *g_pNtfs = nullptr;
    // The scanner classes live in a library above this one; it registers how each is deleted.
    // ResetScanState deletes through these and forgets a pointer it cannot delete.
    void (*m_deleteDosPartition)(CDosPartition *) = nullptr;
    void (*m_deleteExFat)(CexFAT *) = nullptr;
    void (*m_deleteNtfs)(NTFileSys *) = nullptr;
    // The signature lists are built by the header-list reader, which registers how they are freed
    // (the destructor calls it).
    void (*m_freeHeaderLists)() = nullptr;

    // --- members of the other subsystems (all start empty, 0 or null) ---
    QString g_strAppDir;
    QString g_strImageDestPath;
    QString g_strRecoverDestPath;
    QString g_strImageFirstSector;
    QString g_strImageLastSector;
    QString g_strPartnerKeyPath;
    QString g_strPartnerKeyPathWow;

    std::atomic<uint8_t> g_bDiskFull{0};
    std::atomic<uint8_t> g_bBadSectorChunk{0};
    uint8_t g_bNoRemovablePrompt = 0;
    uint8_t g_bListModesEnabled = 0;
    std::atomic<uint8_t> g_bScanInfoSaved{0};
    std::atomic<uint8_t> g_bSavingBusy{0};
    std::atomic<uint8_t> g_bSavePending{0};
    uint8_t g_bManualUpdateCheck = 0;
    std::atomic<uint8_t> g_bRawFilesFolderMade{0};
    std::atomic<int> g_nAddHeaderOutcome{0};
    uint8_t g_bLangFrench = 0;
    uint8_t g_bLangGerman = 0;
    uint8_t g_bLangItalian = 0;
    uint8_t g_bLangSpanish = 0;
    uint8_t g_bLangChinese = 0;

    std::atomic<uint64_t> g_nScanStart{0};
    std::atomic<uint64_t> g_nScanEnd{0};
    std::atomic<uint64_t> g_nStartingSector8{0};
    std::atomic<uint64_t> g_nEndingSector8{0};
    // The source range's start and end modulo 8, added back to the chosen region's units.
    std::atomic<uint64_t> g_nStartingSectorRem{0};
    std::atomic<uint64_t> g_nEndingSectorRem{0};
    std::atomic<uint64_t> g_nRegionStart{0};
    std::atomic<uint64_t> g_nRegionEnd{0};
    int g_nListMode = 0;
    std::atomic<uint64_t> g_nRawFilesFolderId{0};

    QTreeWidgetItem *g_pRootItem = nullptr;
    DosDir *g_pFirstEntry = nullptr;
    DosDir *g_pLastEntry = nullptr;

    QHash<uint64_t, QString> g_NameById;
    QMultiHash<uint64_t, uint64_t> g_TypesByCategory;
    QHash<uint64_t, uint64_t> g_CategorySet;
    QMultiHash<uint64_t, DosDirRef *> g_EntriesByType;
    QList<uint32_t> g_TypeIdList;
    QList<uint64_t> g_PreviewCandidates;
    QSet<uint64_t> g_FoundSectors;
    // The results window's catalogue of handed-out file-type ids (upper-case extension -> id).
    QHash<QString, uint64_t> g_FileTypeIdByExtension;

    QWidget *g_pPhotoRecoveryWindow = nullptr;
    QWidget *g_pPreferencesWindow = nullptr;
    QWidget *g_pAdvanceSettings = nullptr;

private:
    std::mutex m_treeAckMutex;
    std::condition_variable m_treeAck;
    mutable std::mutex m_stopRunMutex; // the open run and g_bStop change together under it
    uint64_t m_nOpenRun = 0;
    uint64_t m_nLastRun = 0;
};

extern GlobalApp theApp;

// Texts kept next to the state object.
extern QString g_strTranslationDir;
// 1 while the chosen scan region is the whole source; the drive pages set it on every selection.
extern uint8_t g_bWholeSourceScan;
extern QString g_strScanInfoDate;
extern QString g_strScanInfoSource;
// The last update check's verdict: a newer major release, a newer version of this release, and the
// version text that offered the latter.
extern uint8_t g_bMajorUpdate;
extern uint8_t g_bMinorUpdate;
extern QString g_strNewVersion;
extern QString g_strUpdateVersionFile;
extern QString g_strUpdateInstallerFile;

// Starts the launcher program at close (detached). Tests put their own in its place to see whether
// it was asked, and the program's back after.
extern std::function<bool(const QString &program)> g_startLauncher;

// The scroll-bar style sheet the message dialogs apply.
QString ScrollBarStyleSheet();
