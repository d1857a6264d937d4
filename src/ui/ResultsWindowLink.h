#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QString;
class QWidget;

// What the pages that open the results window need of it (the drive page starts a scan, the
// saved-scans page a resume), in one place below both, so that tests can put a recorder in its
// stead. The program installs the results window's own operations at start-up
// (ProgramResultsWindowOps in results/ResultsWindowOps.h); until then every operation is empty.
struct ResultsWindowOps
{
    // Deletes the current results window, if any.
    std::function<void()> deleteCurrent;
    // Creates the new results window (it becomes the current one) and resets it for a new scan.
    std::function<QWidget *()> createNew;
    std::function<void(QWidget *window)> showDriveInformation;
    std::function<void(QWidget *window, quint64 first, quint64 end)> startScan;
    // Starts a resume from a scan-information file.
    std::function<void(QWidget *window, const QString &path)> startResume;
    // The window's resume worker checks, off the GUI thread, that the file reads and its source is
    // connected: the check reads the medium, which takes seconds over each read of a failing card.
    // `done` comes on the GUI thread once it has ended (after the window's hint, answered, when the
    // source is missing or another medium is in its place), with whether the resume can start. The
    // drive list stays as it is until then.
    std::function<void(QWidget *window, const QString &path, std::function<void(bool found)> done)>
        checkResumeSource;
    // Hands the window's resume errors, connect hints and other-medium hints to `receiver`'s
    // handlers; the resume goes on once a handler has returned.
    std::function<void(QWidget *window, QObject *receiver, std::function<void(const QString &)> onError,
                       std::function<void(const QString &)> onHint,
                       std::function<void(const QString &)> onOtherMedium)>
        connectResumeTexts;
};

// The operations in use; tests assign their own and put the program's back after.
ResultsWindowOps &ResultsWindow();
