#pragma once

#include <QString>

#include <functional>

class InstanceGuard;
class QApplication;
class QTranslator;
class QWaitClass;

// The program's start-up, from the application object to the start-up dialog on screen.

// The paths beside the program: g_strAppDir, "HeaderFile.cfg" and the "TranslationPhoto" folder,
// joined with "/".
void SetStartupPaths(const QString &appDir);

// The notice of a refused start; tests replace it to record the text.
extern std::function<void(const QString &text)> g_showAlreadyRunning;
QString AlreadyRunningText();

// The start-up dialog, kept for the whole run.
extern QWaitClass *g_pWaitDialog;

// Steps after the application object exists: flags, paths, translation, the single-instance guard
// and the start-up dialog, which it shows. False when another instance runs: the notice has been
// shown, no window was made, and the program ends with exit code 0.
bool BeginStartUp(QApplication &app, QTranslator &translator, InstanceGuard &guard);

// Lets a termination request (SIGTERM, SIGINT, SIGHUP) end the program normally in any state
// (EndOnTerminationRequest).
void QuitOnTerminationSignals();
// What a termination request does. While the notice of a refused start is open (no main loop
// runs then), the notice is closed, and start-up returns with nothing to do. Otherwise whatever
// runs is stopped, open notices and questions end unanswered, and once the run has ended the
// windows close without asking (a scan is not offered for saving) and the main loop ends with
// status 0; a window that still refuses to close after 20 seconds does not keep the program alive.
void EndOnTerminationRequest();
