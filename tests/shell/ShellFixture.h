/*
 * Builds hand-made drive-list entries and a recorder of the results-window operations for the
 * shell's tests. AddDisk and AddVolume each append one entry and fill its disk or volume detail,
 * and SetPath gives an entry its path and name. RecordingResults installs its own operations in
 * the shared ResultsWindow() slot while it lives. Each operation appends a call name to `calls`,
 * creates or deletes the one window it owns, or keeps the page's resume handlers so a test can
 * play them. Its destructor puts ProgramResultsWindowOps() back, so one recorder at a time owns
 * that slot.
 */
#pragma once

// Drive lists and results-window recorders for the shell's tests.

#include "common/SmallMachine.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "ui/ResultsWindowLink.h"
#include "platform/LinuxDrives.h"
#include "results/ResultsWindowOps.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

// A drive-list entry made by hand: a disk of `sectors` sectors, or a volume from `start` to `end`.
inline DriveEntry *AddDisk(uint8_t kind, uint64_t sectors, const QString &size, const char *model = "",
                           const char *serial = "")
{
    DriveEntry *e = AppendDriveEntry(kind);
    DiskDetail *d = AttachDiskDetail(e);
    d->TotalSectors = sectors;
    // The sector size is always 512, while SizeText is stored as given and is not worked out from
    // the sector count.
    d->BytesPerSector = 512;
    SetFieldText(d->SizeText, size);
    // Only these three kinds get a model and serial; qstrncpy cuts a longer text to the field's
    // size.
    if (kind == FixedDisk || kind == FixedDiskImage || kind == RemovableDiskImage) {
        d->Identity = new DiskIdentity{};
        qstrncpy(d->Identity->Model, model, sizeof d->Identity->Model);
        qstrncpy(d->Identity->Serial, serial, sizeof d->Identity->Serial);
    }
    return e;
}

inline DriveEntry *AddVolume(uint8_t kind, uint64_t start, uint64_t end, const QString &label,
                             const QString &root, const QString &fs, const QString &size,
                             uint8_t family = FsFamilyCode::Fat)
{
    DriveEntry *e = AppendDriveEntry(kind);
    VolumeDetail *v = AttachVolumeDetail(e);
    v->StartSector = start;
    v->EndSector = end;
    // The count excludes `end`: start 2048 and end 4096 give 2048 sectors. Callers pass end ≥
    // start.
    v->TotalSectors = end - start;
    v->FsFamily = family;
    SetFieldText(v->Label, label);
    SetFieldText(v->RootPath, root);
    SetFieldText(v->FileSystemName, fs);
    SetFieldText(v->SizeText, size);
    return e;
}

inline void SetPath(DriveEntry *e, const QString &path)
{
    SetFieldText(e->Path, path);
    // The byte counts are two per UTF-16 unit with no terminator: "/dev/sdb" gives 16.
    e->PathBytes = uint32_t(path.size() * 2);
    SetFieldText(e->Name, path);
    e->NameBytes = uint32_t(path.size() * 2);
}

// Records what the drive page asks of the results window.
class RecordingResults : public QObject
{
public:
    // The order of the call names is what tests compare, e.g. "new", "ResetForNewScan", "show".
    QStringList calls;
    // This is the only window the recorder makes, and it owns it.
    QWidget *window = nullptr;
    // What the source check answers, and the source name its hint gives when it fails.
    bool sourceConnected = true;
    QString missingSourceName;

    // The page's handlers of the window's resume errors and hints.
    std::function<void(const QString &)> onError, onHint, onOtherMedium;

    RecordingResults()
    {
        ResultsWindowOps ops;
        // A delete is logged only when a window exists, so two deletes in a row record one.
        ops.deleteCurrent = [this] {
            if (window) {
                calls << QStringLiteral("delete");
                delete window;
                window = nullptr;
            }
        };
        ops.createNew = [this] {
            calls << QStringLiteral("new") << QStringLiteral("ResetForNewScan");
            window = new QWidget;
            // The filter is what logs "show" when the page shows this window.
            window->installEventFilter(this);
            return window;
        };
        ops.showDriveInformation = [this](QWidget *) { calls << QStringLiteral("ShowDriveInformation"); };
        ops.startScan = [this](QWidget *, quint64 a, quint64 b) {
            calls << QStringLiteral("StartScan(%1, %2)").arg(a).arg(b);
        };
        ops.startResume = [this](QWidget *, const QString &path) {
            calls << QStringLiteral("StartResume(%1)").arg(path);
        };
        // `done` is called at once with sourceConnected, after any hint.
        ops.checkResumeSource = [this](QWidget *, const QString &path, std::function<void(bool)> done) {
            calls << QStringLiteral("CheckScanInfoSource(%1)").arg(path);
            // A missing source is told before the check ends, as the resume worker tells it.
            if (!sourceConnected && onHint)
                onHint(missingSourceName);
            done(sourceConnected);
        };
        // The handlers are stored so a test can call onError, onHint or onOtherMedium as the
        // window would.
        ops.connectResumeTexts = [this](QWidget *, QObject *, std::function<void(const QString &)> error,
                                        std::function<void(const QString &)> hint,
                                        std::function<void(const QString &)> otherMedium) {
            calls << QStringLiteral("connectResumeTexts");
            onError = std::move(error);
            onHint = std::move(hint);
            onOtherMedium = std::move(otherMedium);
        };
        ResultsWindow() = ops;
    }
    ~RecordingResults() override
    {
        // The window is deleted before the program's operations come back.
        delete window;
        ResultsWindow() = ProgramResultsWindowOps();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == window && e->type() == QEvent::Show)
            calls << QStringLiteral("show");
        // Returning false lets the show event go on to the window.
        return false;
    }
};
