#pragma once

#include "imaging/ImagingOutcome.h"
#include "platform/ImageFileSink.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct DriveEntry;

class RangeReader;

// Which bytes a sink carries: the copied sectors, the sectors of the second pass written into their
// places, or the detail record and trailer after them.
enum class ImageWriteStage
{
    SectorData,
    Refill,
    Tail,
};

// The imaging worker: copies a sector range of the selected disk, volume or optical drive into a
// new image file, then appends the source's detail record and the image trailer (ImageTrailer.h).
// The readable data comes first: the range is copied in order, a read that fails is read again
// around its bad sectors and the inside of a bad area is skipped (stored as zeros for now); then the
// skipped sectors are read one at a time and written into their places. A failing disk thus gives
// up everything it can still read before it spends its time on its bad areas. Progress goes out in
// at most 6695 steps; unreadable sectors are stored as zeros and listed in theApp.g_BadSectorList.
// A write that fails ends the copy: the image keeps every sector written before it (after the first
// pass, the whole range), and what that write could not store is counted as not imaged. It never
// writes to the source.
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
    // How often, at most, the sector label follows the reads around a failure (milliseconds).
    static constexpr qint64 kLabelMs = 500;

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
    // Milliseconds of a steady clock, for the label's pace; null: the system's (tests set their own).
    std::function<qint64()> m_clockMs;

    const ImagingOutcome &LastOutcome() const { return m_outcome; }

    // The sector label's texts: "Reading Sector  <sector> of  <last>" (two blanks before "of" on
    // the last step), and the second pass's line, "Reading bad areas sector by sector  <n> of  <total>".
    static QString SectorText(uint64_t sector, uint64_t last, bool lastStep);
    static QString SecondPassText(uint64_t sector, uint64_t total);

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
    // The second pass: the skipped sectors read one unit at a time, each that reads written into its
    // place; `lastStep` is the step number the gauge ends the first pass on.
    void ReadSkippedAgain(RangeReader &reader, ulong lastStep);
    // Sectors [from, to) of the range, relative to its first: unreadable, or skipped, to be read in
    // the second pass.
    void NoteUnreadable(uint64_t from, uint64_t to);
    void AddPending(uint64_t from, uint64_t to);
    // Counts and lists the unreadable sectors the image holds (those before its count's end).
    void ListUnreadable();
    // The outcome's counts of the sectors the image holds as zeros or not at all, for `region`
    // sectors copied into an image of m_imagedCount.
    void CountNotImaged(uint64_t region);
    void EmitProgress(ulong stepValue);
    qint64 NowMs() const;
    // Before a read around a failure, at byte `offset` of the source.
    void NoteReading(uint64_t offset);
    QString MegabyteText(uint64_t sector) const;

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
    // Unreadable sectors of the range (relative to its first), in the order they were found.
    std::vector<std::pair<uint64_t, uint64_t>> m_unreadable;
    uint64_t m_delivered = 0; // sectors that reached the image as read
    // Skipped sectors of the range (relative to its first) still to be read, and how many.
    std::vector<std::pair<uint64_t, uint64_t>> m_pending;
    uint64_t m_pendingLeft = 0;
    // Sectors of the range read in the second pass that a failed write could not store.
    std::vector<std::pair<uint64_t, uint64_t>> m_unwritten;
    // Where the image may be cut back to when its trailer does not fit after a failed write of the
    // second pass (a full copy-on-write destination): before the sectors of that write. The count
    // itself when there is none.
    uint64_t m_cutBackTo = 0;
    uint64_t m_region = 0; // sectors of the range
    uint64_t m_first = 0, m_last = 0, m_step = 0;
    ulong m_lastValue = 0; // the gauge's last value sent
    bool m_secondPass = false;
    uint64_t m_secondPassTotal = 0, m_secondPassDone = 0;
    qint64 m_lastLabelMs = 0;
    QString m_writeError;
    ImagingOutcome m_outcome;
};
