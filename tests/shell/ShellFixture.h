#pragma once

// Drive lists and results-window recorders for the shell's tests.

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/widgets/ResultsWindowLink.h"
#include "platform/LinuxDrives.h"
#include "results/ResultsWindowOps.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <cstdint>

// A drive-list entry made by hand: a disk of `sectors` sectors, or a volume from `start` to `end`.
inline DriveEntry *AddDisk(uint8_t kind, uint64_t sectors, const QString &size, const char *model = "",
                           const char *serial = "")
{
    DriveEntry *e = AppendDriveEntry(kind);
    DiskDetail *d = AttachDiskDetail(e);
    d->TotalSectors = sectors;
    d->BytesPerSector = 512;
    SetFieldText(d->SizeText, size);
    if (kind == FixedDisk || kind == FixedDiskImage || kind == RemovableDiskImage) {
        d->Identity = new DiskIdentity{};
        qstrncpy(d->Identity->Model, model, sizeof d->Identity->Model);
        qstrncpy(d->Identity->Serial, serial, sizeof d->Identity->Serial);
    }
    return e;
}

inline DriveEntry *AddVolume(uint8_t kind, uint64_t start, uint64_t end, const QString &label, const QString &root,
                             const QString &fs, const QString &size, uint8_t family = 2)
{
    DriveEntry *e = AppendDriveEntry(kind);
    VolumeDetail *v = AttachVolumeDetail(e);
    v->StartSector = start;
    v->EndSector = end;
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
    e->PathBytes = uint32_t(path.size() * 2);
    SetFieldText(e->Name, path);
    e->NameBytes = uint32_t(path.size() * 2);
}

// Records what the drive page asks of the results window.
class RecordingResults : public QObject
{
public:
    QStringList calls;
    QWidget *window = nullptr;

    RecordingResults()
    {
        ResultsWindowOps ops;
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
        ResultsWindow() = ops;
    }
    ~RecordingResults() override
    {
        delete window;
        ResultsWindow() = ProgramResultsWindowOps();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == window && e->type() == QEvent::Show)
            calls << QStringLiteral("show");
        return false;
    }
};

// A made-up machine of block devices (sysfs entries and image files as device nodes).
class SmallMachine
{
public:
    explicit SmallMachine(const QString &root)
    {
        roots.sys = root + "/sys";
        roots.dev = root + "/dev";
        roots.mountinfo = root + "/mountinfo";
        roots.udev = root + "/udev";
        QDir().mkpath(roots.sys + "/block");
        QDir().mkpath(roots.dev);
        QDir().mkpath(roots.udev + "/data");
        write(roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw");
    }
    // A disk whose node is `node` (an existing image file) or a new sparse file of `sectors`.
    void addDisk(const QString &name, const QString &devNumber, uint64_t sectors, bool removable,
                 const QString &node = {})
    {
        const QString dir = roots.sys + "/block/" + name;
        write(dir + "/size", QByteArray::number(qulonglong(sectors)));
        write(dir + "/removable", removable ? "1" : "0");
        write(dir + "/dev", devNumber.toLatin1());
        write(dir + "/queue/logical_block_size", "512");
        QDir().mkpath(dir + "/device");
        const QString dev = roots.dev + "/" + name;
        if (!node.isEmpty()) {
            QFile::copy(node, dev);
        } else {
            QFile f(dev);
            if (f.open(QIODevice::WriteOnly))
                f.resize(qint64(sectors * 512));
        }
    }
    DriveRoots roots;

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text + "\n");
    }
};
