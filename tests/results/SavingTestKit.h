#pragma once

// What the recoveries started from the results window share: the saving fixtures scanned as volume
// image files, their manifest, marks and rows, waiting for a save, and sinks that hold or fail the
// saver's writes.

#include "ResultsTestKit.h"

#include "common/ImageFileKit.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/LinuxDrives.h"
#include "platform/SaveFiles.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultViews.h"
#include "scanners/fat/CDosPartition.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTreeWidgetItemIterator>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

inline QStringList FilesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct ManifestLine
{
    QString kind, path;
    QByteArray sha256;
};

inline QList<ManifestLine> Manifest(const QString &image)
{
    QList<ManifestLine> lines;
    for (const QString &line :
         QString::fromUtf8(ReadAll(QUARVEL_FIXTURES "/saving/manifest.txt")).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && f[0] == image)
            lines.append({f[1], f[2], f[3].toLatin1()});
    }
    return lines;
}

inline void CloseEndDialogs()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    }
    QTest::qWait(20);
}

// A window that has scanned one of the saving fixtures, added as a volume image file.
struct ScannedImage
{
    std::unique_ptr<ScanResults> window;
    QString imagePath;
    QByteArray imageSha;
};

inline bool Scan(ScannedImage &s, const QString &name, const QString &folder)
{
    const QByteArray volume = qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + name + ".img.qz"));
    if (volume.isEmpty())
        return false;
    const uint32_t sectors = uint32_t(volume.size() / 512);
    const uint8_t type = name.startsWith("fat12") ? 0x01 : name.startsWith("fat16") ? 0x06 : 0x0C;
    s.imagePath = folder + "/" + name + ".img";
    if (!AddImage(s.imagePath,
                  ImageFile(volume, 7, VolumeDetailBytes(sectors, name.left(5).toUpper(), 2, type), sectors,
                            "12/12/2026")))
        return false;
    s.imageSha = Sha256(ReadAll(s.imagePath));
    // A test that failed half-way never freed its results, which resets the scanner; each scan
    // here starts with a fresh one, so one failure does not spread to the next test.
    delete theApp.g_pDosPartition;
    theApp.g_pDosPartition = new CDosPartition;
    s.window = NewWindow();
    // The saving dialog stands modal while a test runs; the responder answers only the dialogs
    // shown over it.
    s.window->SavingProgressDialog()->setProperty("answered", true);
    s.window->ShowDriveInformation();
    s.window->StartScan(0, sectors);
    const bool ended = WaitFor([&] { return !theApp.g_bBusy && !s.window->FatWorker().isRunning(); });
    SettleScanEnd(100);
    CloseEndDialogs();
    return ended && s.window->LeftTree->topLevelItemCount() > 0;
}

// The files (not folders) marked in the current list mode.
inline int MarkedFiles()
{
    int files = 0;
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const DosDirRef *ref : std::as_const(theApp.g_EntryById))
        files += !(ref->pEntry->bAttributes & FatAttribute::Folder) &&
                 MarkOf(*ref->pEntry, theApp.g_nListMode) == MarkState::Marked;
    return files;
}

// Checks the root of the folder tree, as a click on its box does.
inline void CheckRoot(ScanResults &w)
{
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    root->setCheckState(0, Qt::Checked);
    w.ApplyFolderCheck(root);
    w.CountMarkedFolders();
}

// Rows of the details view for every found file, as the details fill makes them.
inline void AddFileRows(ScanResults &w, bool checked)
{
    // In place of what the root display showed: one row for every file, none selected.
    w.RightTree->clear();
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
        const DosDir &e = *ref->pEntry;
        if (!(e.bAttributes & FatAttribute::Archive))
            continue;
        auto *row = new MyRightTreeWidgetItem(w.RightTree);
        row->setText(0, QString::fromUtf16(e.pName));
        row->setText(1, QStringLiteral("File"));
        row->setText(2, QString::number(e.nId));
        row->setText(3, QString::number(e.nParentId));
        row->setText(11, checked ? "1" : "0");
        row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

QTreeWidgetItem *RowOf(ScanResults &w, uint64_t id)
{
    for (QTreeWidgetItemIterator it(w.RightTree); *it; ++it) {
        if ((*it)->text(2) == QString::number(id))
            return *it;
    }
    return nullptr;
}

// Waits until the save has ended and the window has tidied up after it.
inline bool WaitForSave(ScanResults &w)
{
    return WaitFor([&] { return !w.SavingWorker().isRunning() && !w.SavingProgressDialog()->isVisible(); },
                   120000) &&
           WaitFor([] { return !theApp.g_bBusy; });
}

// Holds every write until `open` is set (or ten seconds pass).
class GatedSink : public ByteSink
{
public:
    GatedSink(OutputFile &file, std::atomic<int> &writes, std::atomic<bool> &open)
        : m_file(file)
        , m_writes(writes)
        , m_open(open)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        ++m_writes;
        QElapsedTimer clock;
        clock.start();
        while (!m_open && clock.elapsed() < 10000)
            QThread::msleep(2);
        return m_file.Write(data, size);
    }

private:
    OutputFile &m_file;
    std::atomic<int> &m_writes;
    std::atomic<bool> &m_open;
};

// Holds every write until the stop flag is raised (or ten seconds pass).
class HoldingSink : public ByteSink
{
public:
    HoldingSink(OutputFile &file, std::atomic<int> &writes)
        : m_file(file)
        , m_writes(writes)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        ++m_writes;
        QElapsedTimer clock;
        clock.start();
        while (!theApp.g_bStop && clock.elapsed() < 10000)
            QThread::msleep(2);
        return m_file.Write(data, size);
    }

private:
    OutputFile &m_file;
    std::atomic<int> &m_writes;
};

// Passes `limit` bytes on, then fails with `error`.
// Takes what is written, but refuses every write over what was written for want of room (a full
// copy-on-write file system).
class RefusingWritesOver : public ByteSink
{
public:
    explicit RefusingWritesOver(OutputFile &file)
        : m_file(file)
    {
    }
    bool Write(const void *data, size_t size) override { return m_file.Write(data, size); }
    bool WriteAt(const void *, size_t, uint64_t) override
    {
        m_error = ENOSPC;
        return false;
    }

private:
    OutputFile &m_file;
};

class FailingSink : public ByteSink
{
public:
    FailingSink(OutputFile &file, size_t limit, int error)
        : m_file(file)
        , m_left(limit)
        , m_failWith(error)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        if (m_error)
            return false;
        if (size > m_left) {
            m_file.Write(data, m_left);
            m_error = m_failWith;
            return false;
        }
        m_left -= size;
        return m_file.Write(data, size);
    }

private:
    OutputFile &m_file;
    size_t m_left;
    int m_failWith;
};

// A made-up /sys and mountinfo in which `folder` lies on a loop device backed by `image`.
inline DriveRoots LoopRootsFor(const QString &base, const QString &folder, const QString &image)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(folder).constData(), &st);
    const QString number = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    DriveRoots roots;
    roots.sys = base + "/sys";
    roots.dev = base + "/dev";
    roots.mountinfo = base + "/mountinfo";
    auto write = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    };
    const QByteArray backing = QFileInfo(image).canonicalFilePath().toUtf8() + "\n";
    // The file system's own device number (where it has a real one) ...
    write(roots.sys + "/dev/block/" + number + "/loop/backing_file", backing);
    // ... and, for one without (major 0), the mount's source device.
    write(roots.mountinfo,
          QStringLiteral("36 1 %1 / / rw,relatime shared:1 - ext4 /dev/loop77 rw\n").arg(number).toUtf8());
    write(roots.sys + "/class/block/loop77/dev", "7:77\n");
    write(roots.sys + "/dev/block/7:77/loop/backing_file", backing);
    return roots;
}
