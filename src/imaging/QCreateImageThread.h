#pragma once

#include "imaging/ImagingOutcome.h"
#include "platform/ImageFileSink.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>
#include <functional>
#include <memory>

struct DriveEntry;

// Which bytes a sink carries: the copied sectors, or the detail record and trailer after them.
enum class ImageWriteStage
{
    SectorData,
    Tail,
};

// The imaging worker: copies a sector range of the selected disk, volume or optical drive into a
// new image file, reading around every block that fails, then appends the source's detail record
// and the image trailer (ImageTrailer.h). Progress goes out in at most 6695 steps; unreadable
// sectors are stored as zeros and listed in theApp.g_BadSectorList. It never writes to the source.
//
// Inputs go in under the mutex from the GUI thread (SetSectorRange, Start); run() holds the mutex
// and calls RunOnce, which tests call directly after Prepare.
class QCreateImageThread : public QThread
{
    Q_OBJECT
public:
    static constexpr uint32_t kSteps = 6695;
    // The most unreadable sectors listed; the count in the outcome stays exact.
    static constexpr int kBadSectorListCap = 100000;

    explicit QCreateImageThread(QObject *parent = nullptr);
    ~QCreateImageThread() override;

    // The range as decimal texts, first sector up to (not including) the end sector. Ignored while
    // a copy runs: it never waits for one.
    void SetSectorRange(const QString &firstSector, const QString &lastSector);
    // Stores the destination and a copy of the selected source (g_pSelectedDrive), then starts the
    // thread at low priority. When a copy is still running it only asks that copy to stop.
    void Start(const QString &destination);
    // What Start stores, without starting (tests then call RunOnce).
    void Prepare(const QString &destination);
    // The whole imaging, on the calling thread.
    void RunOnce();

    // The two halves of RunOnce.
    void CopySectors(const DriveEntry *source, const QString &firstSector, const QString &lastSector,
                     const QString &path);
    void WriteImageTrailer(const DriveEntry *source);

    // Wraps the image file in another sink for one stage (tests inject failing writes); null, or a
    // null result, writes straight to the file.
    std::function<std::unique_ptr<ByteSink>(ByteSink &file, ImageWriteStage stage)> m_wrapSink;

    const ImagingOutcome &LastOutcome() const { return m_outcome; }

signals:
    void CreateImageProgressReset();
    void MaximumCreateImageProgress();
    void CreateImageProgressValue(ulong step);
    void CreateImageDisplayLable(QString name, ulong firstSector, ulong lastSector, uint stepMegabytes);
    void CreateImageSectorRead(QString sectorText, QString megabyteText);
    void CreateBadImageProgressValue(uint step);
    // How the imaging ended; sent right before the end signal.
    void CreateImageOutcome(ImagingOutcome outcome);
    void toolBarOptionsForCreateImage_OnAbort();
    void toolBarOptionsForCreateImage_OnSuccess();
    void DiskSpaceFullWarning();

protected:
    void run() override;

private:
    void refuse(const QString &reason);

    QMutex m_mutex;
    QWaitCondition m_wake;
    ImageFileSink m_file;
    QString m_path;                 // the path of the running copy
    QString m_destination;          // stored by Start
    uint64_t m_nStopRun = 0;        // the run the user's stop is asked for (Start opens it)
    DriveEntry *m_source = nullptr; // owned copy of the selected entry
    uint32_t m_sectorSize = 512;
    uint64_t m_imagedCount = 0; // in sectors of m_sectorSize
    uint64_t m_badCount = 0;
    QString m_writeError;
    ImagingOutcome m_outcome;
};
