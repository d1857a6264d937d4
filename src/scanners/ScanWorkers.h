#pragma once

#include "media/DosDir.h"
#include "media/SourceReadLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>
#include <memory>

// The scan workers. Each runs one scanner on a thread of its own and relays its progress as
// signals; the results window owns the workers and connects them.
//
// The mutex guards only the stored arguments and the run state, never the scan: a start while a
// scan runs stores the new range, raises theApp.g_bStop and returns at once; the running scan then
// ends and the worker runs again with the new range. RunOnce is the whole of one run (what run()
// does on the thread), callable directly by tests.

// "Total <size> in <n> File(s) in <m> Folder(s)".
QString FormatScanSummary(uint64_t bytes, uint32_t files, uint32_t folders);

// Start protocol, run loop and end signals every scan worker shares.
class ScanWorker : public QThread
{
    Q_OBJECT

public:
    // One whole run over a range: the worker's scan unless a stop is already pending, then the
    // end signals; leaves theApp.g_bStop and g_bBusy at 0.
    void RunOnce(uint64_t firstSector, uint64_t endSector);

    uint64_t FirstSector() const;
    uint64_t EndSector() const;
    // What the reads of the last run met (also sent by SourceReadEnded).
    SourceReadSummary LastReadSummary() const;

signals:
    // What the run's reads of the source met, sent before the end signals.
    void SourceReadEnded(const SourceReadSummary &summary);
    void AbortProcess();
    void ShowRootDirChild();
    void HideRawFilesWidget();
    void CheckIfNoDataFound();
    void CompleteProcess();

protected:
    explicit ScanWorker(QObject *parent);

    void run() override;
    // The scan itself, from the worker's start signal to the scanner's return.
    virtual void RunScanner(uint64_t firstSector, uint64_t endSector) = 0;
    // The signals of a run's end: a worker adds its own before or after these.
    virtual void EmitRunEnd();
    // With the stored range under `lock`: starts the thread, or has the running scan stop and the
    // loop in run() go round again.
    void StartRun(QMutexLocker<QMutex> &lock);
    // A worker going away during a scan stops it first; each worker's destructor calls it.
    void StopAndWait();

    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    uint64_t m_nFirstSector = 0;
    uint64_t m_nEndSector = 0;
    bool m_bActive = false;  // run() is in its loop
    bool m_bRestart = false; // a start came while a scan ran
    uint64_t m_nStopRun = 0; // the run the user's stop is asked for (GlobalApp::OpenStopRun)
    SourceReadSummary m_readSummary;
};

class FileSysScanner;

// The file-system worker: one run body for the FAT, exFAT and NTFS scans. A worker of each kind
// names its scanner and its toolbar signal; the range comes with the start and the scanner's
// progress is relayed.
class FileSysWorker : public ScanWorker
{
    Q_OBJECT

public:
    explicit FileSysWorker(QObject *parent = nullptr);
    ~FileSysWorker() override;

    void Start(uint64_t firstSector, uint64_t endSector);

signals:
    void SetProgressMaxValueForFile(quint32 value);
    void SetProgressValueForSearching(quint32 value);
    void ShowProcessInfo(const QString &text);
    void ShowProcessInfo(const QString &progress, const QString &elapsed, const QString &left);
    void OnSetStatusMsg();
    void OnStepProgressBar();
    void HideMacFileSysWidget(const QString &summary);

protected:
    void RunScanner(uint64_t firstSector, uint64_t endSector) final;
    void EmitRunEnd() override;
    // The scanner object this worker runs (owned by the state object; null: nothing to scan).
    virtual FileSysScanner *Scanner() const = 0;
    // The toolbar signal of this worker's kind, sent as a run starts.
    virtual void EmitToolBarSettings() = 0;

private:
    void Relay(FileSysScanner *scanner);
};

// The kinds below each end a running scan in their own destructor, while the virtuals above still
// reach them.

class QFileSysThread : public FileSysWorker
{
    Q_OBJECT

public:
    explicit QFileSysThread(QObject *parent = nullptr)
        : FileSysWorker(parent)
    {
    }
    ~QFileSysThread() override { StopAndWait(); }

signals:
    void initialToolBarSettingsForFatFileSys();

protected:
    FileSysScanner *Scanner() const override;
    void EmitToolBarSettings() override { emit initialToolBarSettingsForFatFileSys(); }
};

class QExFatThread : public FileSysWorker
{
    Q_OBJECT

public:
    explicit QExFatThread(QObject *parent = nullptr)
        : FileSysWorker(parent)
    {
    }
    ~QExFatThread() override { StopAndWait(); }

signals:
    void initialToolBarSettingsForExFatFileSys();

protected:
    FileSysScanner *Scanner() const override;
    void EmitToolBarSettings() override { emit initialToolBarSettingsForExFatFileSys(); }
};

class QNTFSThread : public FileSysWorker
{
    Q_OBJECT

public:
    explicit QNTFSThread(QObject *parent = nullptr)
        : FileSysWorker(parent)
    {
    }
    ~QNTFSThread() override { StopAndWait(); }

signals:
    void initialToolBarSettingsForNTFileSys();

protected:
    FileSysScanner *Scanner() const override;
    void EmitToolBarSettings() override { emit initialToolBarSettingsForNTFileSys(); }
};

// The raw signature scan worker: runs RawFileSys::ScanSectors over the stored range.
class QRawRecoveryThread : public ScanWorker
{
    Q_OBJECT

public:
    explicit QRawRecoveryThread(QObject *parent = nullptr);
    ~QRawRecoveryThread() override;

    // Texts that are not unsigned decimal numbers store 0.
    void SetRange(const QString &first, const QString &end);
    void Start();
    void RunScanner(uint64_t firstSector, uint64_t endSector) override;

signals:
    void initialToolBarOptionForRawRecovery();
    void SetSectorReadText(const QString &label, const QString &position, quint32 done,
                           const QString &elapsed, const QString &left);
    void SetMaximumProgressRange(quint32 range);
    void SetDirToTree(void *folder, const QString &name, char category);
    void CreateDirTree();
    void SetRawRecoverWidgetVisibility(const QString &summary);
    void GetFilePreview(std::shared_ptr<const DosDir> entry, const QString &type);
    void OnFileFoundForPID(const QString &summary);

protected:
    void EmitRunEnd() override;
};
