#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

// What the drive page needs of the results window, in one place so that tests can put a recorder
// in its stead. The program's own operations use the results window when it is built, else a
// placeholder page that says so and goes back.
struct ResultsWindowOps
{
    // Deletes the current results window, if any.
    std::function<void()> deleteCurrent;
    // Creates the new results window (it becomes the current one) and resets it for a new scan.
    std::function<QWidget *()> createNew;
    std::function<void(QWidget *window)> showDriveInformation;
    std::function<void(QWidget *window, quint64 first, quint64 end)> startScan;
};

// The operations in use; tests assign their own and restore ProgramResultsWindowOps() after.
ResultsWindowOps &ResultsWindow();
ResultsWindowOps ProgramResultsWindowOps();
