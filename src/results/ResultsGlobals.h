#pragma once

// The results window's program-wide state, by the names the rest of the program knows it by, and
// its test seams. The window (ScanResults.h) and each of its parts read them from here.

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class DosDirRef;
class QWidget;
class ScanResults;

// The window the drive page made last (owned by that page).
extern ScanResults *g_pScanResultsWindow;
// The newest results window (set by its constructor), the same object as theApp.g_pScanResults.
extern ScanResults *g_pScanResults;

// Results-window flags.
extern uint8_t g_bResumeMode;
extern uint8_t g_bScanInfoWritten;
extern uint8_t g_bStopQuestionOpen;
extern uint8_t g_bBusyNoticeOpen;
extern uint8_t g_bThumbView;
extern uint8_t g_bColumnView;
extern uint8_t g_bCoverFlowView;
extern uint8_t g_bDetailsView;
extern uint8_t g_bShowPartialPreviewNotice;
extern int32_t g_nThumbIconWidth;
extern int32_t g_nThumbIconHeight;
extern QRect g_ResultsWindowRect;
extern QString g_strSummaryNormal;
extern QString g_strSummaryFileList;
extern QString g_strSummaryFiltered;
extern QString g_strCurrentTypeName;
// Marked counts of the list mode shown, and the saved mark captions of the three list modes.
extern uint64_t g_MarkedBytesShown;
extern uint32_t g_MarkedFilesShown;
extern uint32_t g_MarkedFoldersShown;
extern QString g_strMarkedCaptionNormal;
extern QString g_strMarkedCaptionFileList;
extern QString g_strMarkedCaptionFiltered;

// The right pane: the folder whose entries it shows, and the entry last chosen in it.
extern uint64_t g_nShownFolderId;
extern uint64_t g_nSelectedEntryId;

// The parent folder of every kept file of the last filtered-list build, each folder once, and the
// kept files with their folders by id.
extern QList<uint64_t> g_FilterParentIds;
extern QHash<uint64_t, DosDirRef *> g_FilterEntries;
// 1 while the window chose the first results itself (the selected-item preview clears it).
extern uint8_t g_bAutoSelection;

// --- test seams ---
// Each is a std::function that holds what the program does; tests and the benchmarks put their own
// in its place and the program's back after.

// Asks for the folder to save found files into (empty when the user cancels): the folder dialog.
extern std::function<QString(QWidget *parent)> g_chooseRecoveryFolder;
// Asks where to save the scan information, offering `defaultPath` (empty when the user cancels):
// the save-file dialog.
extern std::function<QString(QWidget *parent, const QString &defaultPath)> g_chooseScanInfoFile;
// Called at every point where a fill lets events run (see RightPane::FillEventPoint): `fill` names
// the fill ("details", "filelist", "icons", "coverflow", ...) and `position` its count there.
// Empty in the program.
extern std::function<void(const char *fill, qint64 position)> g_fillEventHook;
