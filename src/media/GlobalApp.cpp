/*
 * Defines the one program-wide state object and the plain globals beside it, and builds the
 * scroll-bar style sheet that object keeps. It also implements the handshake in which a scan waits
 * for the results window to add a tree item, the numbered stop runs that decide which run g_bStop
 * ends, a results lock that ends the program when a thread takes it twice, and the reset after a
 * scan. The handshake and the stop runs each keep their state under their own mutex, so a flag and
 * its waiters, or g_bStop and the open run, always change together.
 */
#include "media/GlobalApp.h"

#include "media/DosDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

// Built at namespace scope, so it exists before main and is destroyed after it returns.
GlobalApp theApp;

QString g_strTranslationDir;
uint8_t g_bWholeSourceScan = 1;
QString g_strScanInfoDate;
QString g_strScanInfoSource;
uint8_t g_bMajorUpdate = 0;
uint8_t g_bMinorUpdate = 0;
QString g_strNewVersion;
QString g_strUpdateVersionFile;
QString g_strUpdateInstallerFile;

// Each thread gets its own copy, starting as an empty title, category 1 and header 0, whatever
// another thread left.
thread_local QString GlobalApp::g_strFileTitle;
thread_local uint8_t GlobalApp::g_nFoundCategory = 1;
thread_local uint32_t GlobalApp::g_nMpegAudioHeader = 0;

// Builds the sheet by appending rules, with every image path prefixed by `dir` through arg. For
// example, the vHandles row {":hover", "scrollbar_body_hover.png"} yields
// "QScrollBar::handle:vertical:hover { border-image:
// url(:/images/Resources/ScrollBar/scrollbar_body_hover.png) ...".
QString ScrollBarStyleSheet()
{
    const QString dir = QStringLiteral(":/images/Resources/ScrollBar/");
    QString s;
    s +=
        QStringLiteral("QScrollBar:vertical { border-image: url(%1scrollbar_bg.png) 4 0 4 0 stretch stretch; "
                       "width: 16px; margin: 16px 0px 16px 0px; padding: -5px 0px -5px 0px; "
                       "border-top-width: 4px; border-bottom-width: 4px; }\n")
            .arg(dir);
    const char *vHandles[][2] = {{"", "scrollbar_body.png"},
                                 {":hover", "scrollbar_body_hover.png"},
                                 {":pressed", "scrollbar_body_pressed.png"}};
    for (const auto &h : vHandles)
        s +=
            QStringLiteral("QScrollBar::handle:vertical%1 { border-image: url(%2%3) 4 0 4 0 stretch stretch; "
                           "min-height: 16px; border-top-width: 4px; border-bottom-width: 4px; }\n")
                .arg(QLatin1String(h[0]), dir, QLatin1String(h[1]));
    s += QStringLiteral("QScrollBar::sub-line:vertical { border: none; background: none; height: 16px; "
                        "subcontrol-position: top; subcontrol-origin: margin; }\n"
                        "QScrollBar::add-line:vertical { border: none; background: none; height: 16px; "
                        "subcontrol-position: bottom; subcontrol-origin: margin; }\n");
    // Each row is the subcontrol, its state and its image: four arrows in three states each,
    // twelve rules.
    const char *arrows[][3] = {{"up-arrow:vertical", "", "scrollbar_upArrow.png"},
                               {"up-arrow:vertical", ":hover", "scrollbar_upArrow_hover.png"},
                               {"up-arrow:vertical", ":pressed", "scrollbar_upArrow_pressed.png"},
                               {"down-arrow:vertical", "", "scrollbar_downArrow.png"},
                               {"down-arrow:vertical", ":hover", "scrollbar_downArrow_hover.png"},
                               {"down-arrow:vertical", ":pressed", "scrollbar_downArrow_pressed.png"},
                               {"left-arrow:horizontal", "", "scrollbar_h_leftArrow.png"},
                               {"left-arrow:horizontal", ":hover", "scrollbar_h_leftArrow_hover.png"},
                               {"left-arrow:horizontal", ":pressed", "scrollbar_h_leftArrow_pressed.png"},
                               {"right-arrow:horizontal", "", "scrollbar_h_rightArrow.png"},
                               {"right-arrow:horizontal", ":hover", "scrollbar_h_rightArrow_hover.png"},
                               {"right-arrow:horizontal", ":pressed", "scrollbar_h_rightArrow_pressed.png"}};
    for (const auto &a : arrows)
        s += QStringLiteral("QScrollBar::%1%2 { background-image: url(%3%4); background-repeat: no-repeat; "
                            "width: 16px; height: 16px; }\n")
                 .arg(QLatin1String(a[0]), QLatin1String(a[1]), dir, QLatin1String(a[2]));
    s += QStringLiteral(
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n");
    s += QStringLiteral(
             "QScrollBar:horizontal { border-image: url(%1scrollbar_h_bg.png) 0 6 0 6 stretch stretch; "
             "height: 16px; margin: 0px 16px 0px 16px; padding: 0px -6px 0px -6px; "
             "border-left-width: 6px; border-right-width: 6px; }\n")
             .arg(dir);
    const char *hHandles[][2] = {{"", "scrollbar_h_body.png"},
                                 {":hover", "scrollbar_h_body_hover.png"},
                                 {":pressed", "scrollbar_h_body_pressed.png"}};
    for (const auto &h : hHandles)
        s += QStringLiteral(
                 "QScrollBar::handle:horizontal%1 { border-image: url(%2%3) 0 6 0 6 stretch stretch; "
                 "min-width: 16px; border-left-width: 6px; border-right-width: 6px; }\n")
                 .arg(QLatin1String(h[0]), dir, QLatin1String(h[1]));
    s += QStringLiteral("QScrollBar::sub-line:horizontal { border: none; background: none; width: 16px; "
                        "subcontrol-position: left; subcontrol-origin: margin; }\n"
                        "QScrollBar::add-line:horizontal { border: none; background: none; width: 16px; "
                        "subcontrol-position: right; subcontrol-origin: margin; }\n");
    s += QStringLiteral(
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }\n");
    return s;
}

// The default launcher refuses an empty name and otherwise reports whether the detached start,
// with no arguments, succeeded.
std::function<bool(const QString &program)> g_startLauncher = [](const QString &program) {
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {});
};

// The style sheet is built once here and kept for every dialog that applies it.
GlobalApp::GlobalApp()
    : QObject(nullptr)
    , g_strScrollBarStyle(ScrollBarStyleSheet())
{
}

// The texts, containers and signature lists go with the object; entries and scanner objects are
// released by ResetScanState and the results window, not at exit.
GlobalApp::~GlobalApp()
{
    if (m_freeHeaderLists)
        m_freeHeaderLists();
}

void GlobalApp::AckTreeItem()
{
    {
        // The flag is raised under the mutex so a waiter that has just checked the predicate
        // cannot miss the notify and sleep out its whole timeout.
        std::lock_guard lock(m_treeAckMutex);
        g_bTreeItemAdded = 1;
    }
    m_treeAck.notify_all();
}

bool GlobalApp::WaitTreeItem(std::chrono::microseconds timeout)
{
    std::unique_lock lock(m_treeAckMutex);
    // A raised stop also ends the wait early, so a stopped scan does not sit out the timeout.
    m_treeAck.wait_for(lock, timeout, [this] { return g_bTreeItemAdded.load() || g_bStop.load(); });
    // The flag is read again rather than taking wait_for's result, so a flag that arrives as the
    // timeout passes still counts.
    return g_bTreeItemAdded.load();
}

uint64_t GlobalApp::OpenStopRun()
{
    std::lock_guard lock(m_stopRunMutex);
    // Numbers start at 1, keeping 0 free for "no run". Opening replaces any open run, and lowering
    // g_bStop under the same mutex means a stop meant for the old run cannot land on the new one.
    m_nOpenRun = ++m_nLastRun;
    g_bStop = 0;
    return m_nOpenRun;
}

void GlobalApp::CloseStopRun(uint64_t run)
{
    std::lock_guard lock(m_stopRunMutex);
    // A stale worker closes nothing: with run 3 replaced by run 4, CloseStopRun(3) leaves run 4
    // open and its stop untouched.
    if (run == 0 || run != m_nOpenRun)
        return;
    m_nOpenRun = 0;
    g_bStop = 0;
}

uint64_t GlobalApp::OpenRun() const
{
    std::lock_guard lock(m_stopRunMutex);
    return m_nOpenRun;
}

bool GlobalApp::RaiseStop(uint64_t run)
{
    std::lock_guard lock(m_stopRunMutex);
    if (run == 0 || run != m_nOpenRun)
        return false;
    g_bStop = 1;
    return true;
}

void ResultsMutex::lock()
{
    // A relaxed read is enough here: only this thread can have stored its own id, so a match means
    // it already holds the lock.
    if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        qFatal("theApp.g_ResultsLock taken again by the thread that holds it");
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void ResultsMutex::unlock()
{
    // The owner is cleared before the unlock; clearing it after could erase the id that the next
    // thread stored once it had the lock.
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}

void GlobalApp::ResetScanState()
{
    {
        // The indexes are emptied under the results lock so the GUI thread never reads a holder
        // while it is being freed.
        QMutexLocker locker(&g_ResultsLock);
        // g_ChildrenByParent holds the same holders; only g_EntryById owns them.
        for (DosDirRef *ref : std::as_const(g_EntryById))
            delete ref;
        g_ParentById.clear();
        g_BadSectorList.clear();
        g_EntryById.clear();
        g_ChildrenByParent.clear();
    }

    // With no deleter registered, the object is not deleted; its pointer is still forgotten.
    if (g_pDosPartition && m_deleteDosPartition)
        m_deleteDosPartition(g_pDosPartition);
    g_pDosPartition = nullptr;
    if (g_pExFat && m_deleteExFat)
        m_deleteExFat(g_pExFat);
    g_pExFat = nullptr;
    if (g_pNtfs && m_deleteNtfs)
        m_deleteNtfs(g_pNtfs);
    g_pNtfs = nullptr;

    // The launcher is a bare file name started from the program's folder; it is never looked up on
    // PATH, and a name with a folder in it is not started.
    const QString name = g_strLauncherExeName;
    // The name must be a bare file name that is neither "." nor "..", and the program's folder
    // must be known, so only a file directly in that folder is started.
    if (g_bLaunchOnClose && !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
        name != QLatin1String(".") && name != QLatin1String("..") && !g_strAppDir.isEmpty() &&
        g_startLauncher) {
        const QString beside = QDir(g_strAppDir).filePath(name);
        if (QFileInfo(beside).isFile())
            g_startLauncher(beside); // its result is not used: a failure shows nothing
    }
}
