// The raw signature scan: batches of sectors offered step by step to the matcher, hits filed in
// result folders by type.
//
// Sharing with the GUI thread: the found counters are atomics; the result indexes
// (g_ChildrenByParent, g_ParentById, g_EntryById, g_EntryIds) and the folder-count list are written
// here only under theApp.g_ResultsLock, one hit at a time, so a reader that takes the same lock sees
// each hit either wholly or not at all. Folders reach the window synchronously (AddDirToTree), so a
// file's folder is always in the results before the file.

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/MarkState.h"
#include "media/MediumFingerprint.h"
#include "carving/RawFileSys.h"
#include "carving/RawScanSteps.h"
#include "media/ReadPosition.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "carving/SignatureIndex.h"
#include "media/UserSettings.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kStepBytes = 512;
constexpr uint32_t kLabelEvery = 2048;
constexpr uint32_t kFolderFileLimit = 2499;
// How long a new folder waits for the results window to take it (about what a million polls of
// the answer flag took).
constexpr std::chrono::microseconds kTreeAckWait{1000};
constexpr uint64_t kPreviewMaxBytes = 5242880;
constexpr uint32_t kPreviewEvery = 100;

bool previewPreferenceOn()
{
    return ReadUserBool(UserSettingsKey::ShowPreviewDuringScanning);
}

uint64_t categoryFolderId(uint8_t category)
{
    switch (category) {
    case 1:
        return RawCategoryFolderIdPhoto;
    case 2:
        return RawCategoryFolderIdAudio;
    case 3:
        return RawCategoryFolderIdVideo;
    default:
        return 0;
    }
}

// Batches read ahead and pre-filtered on worker threads while the scan thread walks the current
// one. Batch j holds the sectors first + j * B on; the scan only ever moves on by whole batches (an
// exact skip lands at a place inside batch j + factor), so every batch it asks for is one of these.
// A worker reads the batch and marks the steps where some selected signature matches; the matcher
// is pure, so the marks are what the scan thread would find step by step. Batches the scan skips
// are dropped.
//
// The workers also note where the batch's first FF D9 pairs lie, the end-of-image marker of a
// JPEG. A photo's end search then runs over these notes, batch by batch, instead of reading the
// photo's megabytes a second time on the scan thread; the ring holds enough batches ahead for
// that search's whole reach.
class BatchPipeline
{
public:
    static constexpr int kPairsKept = 16;
    // How far ahead of the scan's batch the ring keeps batches (the JPEG end search spans 30 MiB
    // from a place inside the hit's batch).
    static constexpr uint64_t kReachAhead = uint64_t(32) << 20;

    struct Batch
    {
        uint64_t j = 0;
        uint64_t steps = 0;          // steps to examine; 0 = nothing left
        bool ok = false;             // the read succeeded
        std::vector<uint8_t> bytes;  // B * S bytes plus spare zeros
        std::vector<uint64_t> marks; // one bit per step
        // FF D9 pairs wholly inside the bytes read, in order: the first kPairsKept of them;
        // pairsCut when there are more.
        uint32_t pairs[kPairsKept] = {};
        int pairCount = 0;
        bool pairsCut = false;
        bool firstIsD9 = false; // the first byte read is D9
        bool lastIsFF = false;  // the last byte read is FF
        // Offsets of the sectors that start FF D8 FF (a picture), in order: the first kPairsKept of
        // them; picturesCut when there are more.
        uint32_t pictures[kPairsKept] = {};
        int pictureCount = 0;
        bool picturesCut = false;
        enum State : uint8_t
        {
            Empty,
            Filling,
            Ready
        } state = Empty;
    };

    BatchPipeline(uint8_t drive, uint64_t first, uint64_t end, uint64_t B, uint32_t S, uint64_t mediumSectors,
                  const SignatureIndex &index, int threadsWanted)
        : m_drive(drive)
        , m_first(first)
        , m_end(end)
        , m_B(B)
        , m_S(S)
        , m_mediumSectors(mediumSectors)
        , m_index(index)
    {
        const unsigned hw = std::thread::hardware_concurrency();
        const int threads = threadsWanted > 0 ? std::min(threadsWanted, 64)
                                              : int(std::clamp<unsigned>(hw > 1 ? hw - 1 : 1, 1, 4));
        const uint64_t batches = (end - first + B - 1) / B;
        const int workers = int(std::min<uint64_t>(uint64_t(threads), batches));
        const uint64_t batchBytes = B * S;
        const uint64_t reach = batchBytes ? (kReachAhead + batchBytes - 1) / batchBytes + 1 : 1;
        const uint64_t ring = std::min<uint64_t>(std::max<uint64_t>(uint64_t(workers) * 2, reach), batches);
        m_slots.resize(size_t(std::max<uint64_t>(2, ring)));
        for (Batch &b : m_slots) {
            b.bytes.assign(size_t(B) * S + SignatureIndex::kReach, 0);
            b.marks.assign(size_t((B + 63) / 64), 0);
        }
        m_batches = batches;
        for (int t = 0; t < std::max(1, workers); ++t)
            m_threads.emplace_back([this] { work(); });
    }

    ~BatchPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancel = true;
        }
        m_cv.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // Batch j, once read and marked; batches before j are dropped.
    Batch *get(uint64_t j)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wanted = j;
        if (m_next < j)
            m_next = j;
        m_cv.notify_all();
        for (;;) {
            dropStale();
            Batch &b = m_slots[size_t(j % m_slots.size())];
            if (b.state == Batch::Ready && b.j == j)
                return &b;
            m_cv.wait(lock);
        }
    }

    void release(Batch *b)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            b->state = Batch::Empty;
        }
        m_cv.notify_all();
    }

    // The first FF D9 pair with its FF at or after byte `from` of the medium and its D9 before
    // byte `limit`, or a sector before it that starts FF D8 FF (RawFileSys::FindEndMarker), from
    // the notes and bytes of batch `current` (held by the scan thread) and the batches behind it.
    // Unknown when a batch the search needs was not read, lies past the range or the medium, or
    // beyond what the ring holds.
    PairSearch findEndMarker(uint64_t current, const Batch &held, uint64_t from, uint64_t limit, uint64_t *at)
    {
        const uint64_t batchBytes = m_B * m_S;
        if (m_first > UINT64_MAX / m_S || batchBytes == 0)
            return PairSearch::Unknown;
        const uint64_t origin = m_first * m_S;
        if (from < origin || (from - origin) / batchBytes != current)
            return PairSearch::Unknown;
        bool previousFF = false;
        for (uint64_t jj = current;; ++jj) {
            if (jj >= m_batches || jj - current >= m_slots.size() ||
                theApp.g_bStop.load(std::memory_order_relaxed))
                return PairSearch::Unknown;
            const Batch &b = jj == current ? held : waitFor(jj);
            if (!b.ok || b.steps == 0)
                return PairSearch::Unknown;
            const uint64_t start = origin + jj * batchBytes;
            const uint64_t length = b.steps * m_S;
            const ByteReader bytes(b.bytes.data(), size_t(length));
            const uint64_t within = from > start ? from - start : 0;
            std::optional<uint64_t> pair;
            if (previousFF && b.firstIsD9) {
                pair = start - 1;
            } else {
                for (int n = 0; n < b.pairCount && !pair; ++n) {
                    if (b.pairs[n] >= within)
                        pair = start + b.pairs[n];
                }
                if (!pair && b.pairsCut) {
                    const uint64_t after = std::max<uint64_t>(within, uint64_t(b.pairs[kPairsKept - 1]) + 1);
                    if (const auto p = bytes.findPair(0xFF, 0xD9, size_t(after)))
                        pair = start + *p;
                }
            }
            // A sector that starts another picture before the pair ends the search there.
            std::optional<uint64_t> picture;
            for (int n = 0; n < b.pictureCount && !picture; ++n) {
                if (b.pictures[n] >= within)
                    picture = start + b.pictures[n];
            }
            if (!picture && b.picturesCut) {
                const uint64_t after = std::max<uint64_t>(within, uint64_t(b.pictures[kPairsKept - 1]) + 1);
                if (const auto p = bytes.findAtStride("\xFF\xD8\xFF", 3, size_t(after), m_S))
                    picture = start + *p;
            }
            if (picture && (!pair || *picture < *pair)) {
                *at = *picture;
                return *at < limit ? PairSearch::ImageStart : PairSearch::Absent;
            }
            if (pair) {
                *at = *pair;
                return *pair + 1 < limit ? PairSearch::Found : PairSearch::Absent;
            }
            if (start + length >= limit)
                return PairSearch::Absent;
            if (length < batchBytes)
                return PairSearch::Unknown;
            previousFF = b.lastIsFF;
        }
    }

private:
    // Batch jj, ahead of the one the scan holds, once read; it stays in the ring for the scan.
    const Batch &waitFor(uint64_t jj)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const Batch &b = m_slots[size_t(jj % m_slots.size())];
            if (b.state == Batch::Ready && b.j == jj)
                return b;
            m_cv.wait(lock);
        }
    }

    void dropStale()
    {
        for (Batch &b : m_slots) {
            if (b.state == Batch::Ready && b.j < m_wanted)
                b.state = Batch::Empty;
        }
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            Batch *slot = nullptr;
            m_cv.wait(lock, [&] {
                if (m_cancel)
                    return true;
                if (m_next >= m_batches)
                    return false;
                dropStale();
                Batch &b = m_slots[size_t(m_next % m_slots.size())];
                if (b.state != Batch::Empty)
                    return false;
                slot = &b;
                return true;
            });
            if (m_cancel)
                return;
            slot->j = m_next++;
            slot->state = Batch::Filling;
            lock.unlock();
            fill(*slot);
            lock.lock();
            slot->state = Batch::Ready;
            m_cv.notify_all();
        }
    }

    void fill(Batch &b)
    {
        const uint64_t C = m_first + b.j * m_B;
        const uint64_t steps = raw_scan::BatchSteps(C, m_B, m_end, m_mediumSectors, m_mediumSectors != 0);
        b.steps = steps;
        b.ok = false;
        std::fill(b.marks.begin(), b.marks.end(), 0);
        if (steps == 0)
            return;
        // After a stop nothing more is read: over a failing disk a read can take seconds.
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return;
        const uint32_t readBytes = uint32_t(steps * m_S);
        b.ok = ReadWriteSectors(m_drive, C, b.bytes.data(), readBytes);
        if (!b.ok)
            return;
        std::memset(b.bytes.data() + readBytes, 0, b.bytes.size() - readBytes);
        const uint64_t limit = std::min<uint64_t>(steps, readBytes / kStepBytes);
        for (uint64_t i = 0; i < limit; ++i) {
            if (m_index.ForEachMatch(b.bytes.data() + i * kStepBytes, [](HeaderEntry &) { return true; }))
                b.marks[size_t(i / 64)] |= uint64_t(1) << (i % 64);
        }
        notePairs(b, readBytes);
        notePictures(b, readBytes);
    }

    void notePictures(Batch &b, uint32_t readBytes) const
    {
        b.pictureCount = 0;
        b.picturesCut = false;
        for (uint32_t at = 0; at + 3 <= readBytes; at += m_S) {
            if (b.bytes[at] != 0xFF || b.bytes[at + 1] != 0xD8 || b.bytes[at + 2] != 0xFF)
                continue;
            if (b.pictureCount == kPairsKept) {
                b.picturesCut = true;
                break;
            }
            b.pictures[b.pictureCount++] = at;
        }
    }

    static void notePairs(Batch &b, uint32_t readBytes)
    {
        b.pairCount = 0;
        b.pairsCut = false;
        b.firstIsD9 = b.bytes[0] == 0xD9;
        b.lastIsFF = b.bytes[readBytes - 1] == 0xFF;
        const ByteReader bytes(b.bytes.data(), readBytes);
        for (std::optional<size_t> p = bytes.findPair(0xFF, 0xD9); p;
             p = bytes.findPair(0xFF, 0xD9, *p + 1)) {
            if (b.pairCount == kPairsKept) {
                b.pairsCut = true;
                break;
            }
            b.pairs[b.pairCount++] = uint32_t(*p);
        }
    }

    const uint8_t m_drive;
    const uint64_t m_first;
    const uint64_t m_end;
    const uint64_t m_B;
    const uint32_t m_S;
    const uint64_t m_mediumSectors;
    const SignatureIndex &m_index;
    uint64_t m_batches = 0;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Batch> m_slots;
    std::vector<std::thread> m_threads;
    uint64_t m_next = 0;   // next batch a worker takes
    uint64_t m_wanted = 0; // the batch the scan waits for; earlier ones are no longer needed
    bool m_cancel = false;
};

// The batches of a scan, one at a time: from the read-ahead when there is one, else read here
// into a buffer of the batch plus spare zero bytes, so a signature reaching past the last step of a
// batch compares against zeros and never past the allocation.
class BatchSource
{
public:
    struct View
    {
        const uint8_t *bytes = nullptr;
        size_t size = 0;                              // bytes readable at `bytes`
        const std::vector<uint64_t> *marks = nullptr; // the read-ahead's marks; null: none
        uint64_t steps = 0;                           // steps to examine; 0 = nothing left
        bool ok = false;                              // the read succeeded
    };

    BatchSource(BatchPipeline *pipeline, uint8_t drive, uint64_t B, uint32_t S, uint64_t end,
                uint64_t mediumSectors, bool mediumKnown)
        : m_pipeline(pipeline)
        , m_drive(drive)
        , m_B(B)
        , m_S(S)
        , m_end(end)
        , m_mediumSectors(mediumSectors)
        , m_mediumKnown(mediumKnown)
    {
        if (!m_pipeline)
            m_buffer.assign(size_t(B) * S + SignatureIndex::kReach, 0);
    }

    // Batch j, whose first sector is c; held until release().
    View get(uint64_t c, uint64_t j)
    {
        View v;
        if (m_pipeline) {
            m_held = m_pipeline->get(j);
            v.bytes = m_held->bytes.data();
            v.size = m_held->bytes.size();
            v.marks = &m_held->marks;
            v.steps = m_held->steps;
            v.ok = m_held->ok;
            return v;
        }
        // Examine only sectors below the end of the range and inside the medium.
        v.steps = raw_scan::BatchSteps(c, m_B, m_end, m_mediumSectors, m_mediumKnown);
        if (v.steps != 0) {
            const uint32_t n = uint32_t(v.steps * m_S);
            v.ok = ReadWriteSectors(m_drive, c, m_buffer.data(), n);
            if (v.ok)
                std::memset(m_buffer.data() + n, 0, m_buffer.size() - n);
        }
        v.bytes = m_buffer.data();
        v.size = m_buffer.size();
        return v;
    }

    void release()
    {
        if (m_held)
            m_pipeline->release(m_held);
        m_held = nullptr;
    }

    // The end-marker search over the read-ahead's notes while batch j is held (see
    // RawFileSys::FindEndMarker); none without the read-ahead.
    std::function<PairSearch(uint64_t, uint64_t, uint64_t *)> endMarkers(uint64_t j) const
    {
        if (!m_held)
            return nullptr;
        return [pipeline = m_pipeline, j, held = m_held](uint64_t from, uint64_t limit, uint64_t *at) {
            return pipeline->findEndMarker(j, *held, from, limit, at);
        };
    }

private:
    BatchPipeline *const m_pipeline;
    const uint8_t m_drive;
    const uint64_t m_B;
    const uint32_t m_S;
    const uint64_t m_end;
    const uint64_t m_mediumSectors;
    const bool m_mediumKnown;
    std::vector<uint8_t> m_buffer;
    BatchPipeline::Batch *m_held = nullptr;
};

// First marked step at or after i, or limit when none.
uint64_t nextMarked(const std::vector<uint64_t> &marks, uint64_t i, uint64_t limit)
{
    while (i < limit) {
        const uint64_t word = marks[size_t(i / 64)] >> (i % 64);
        if (word)
            return std::min(limit, i + uint64_t(__builtin_ctzll(word)));
        i = (i / 64 + 1) * 64;
    }
    return limit;
}

} // namespace

struct RawFileSys::ScanState
{
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t range = 0;
    uint8_t drive = 0;
    uint32_t fileCounter = 0;
    // Folder ids of this scan. g_nNextFolderId mirrors it, but every RawFileSys made meanwhile (a
    // preview on the GUI thread, a carver) resets that to 5 in Init; ids taken from it would then
    // repeat and merge unrelated folders.
    uint64_t nextFolderId = 6;

    uint32_t sectorSize = 512;   // S: bytes a sector number counts
    uint32_t sectorsPerRead = 1; // N
    uint64_t batchSteps = 1;     // B: sectors of a batch, min(N, range)
    uint64_t stepCounter = 0;    // steps counted for the progress label
    DosDir hit{};                // the recogniser's answer, reused from step to step
    uint32_t summaryFiles = 0;   // the files the last found summary counted
    // The progress labels go through the watch of held reads; it reads the last label's
    // sector and count of sectors done under its lock, and the batch the scan is at.
    HeldReadWatch *watch = nullptr;
    uint64_t labelSector = 0;
    quint32 labelDone = 0;
    std::atomic<uint64_t> batchSector{0};
};

// One batch as the step loop walks it.
struct RawFileSys::BatchWalk
{
    uint64_t c = 0; // the batch's first sector
    const uint8_t *bytes = nullptr;
    size_t bytesSize = 0;                         // bytes readable at `bytes` (spare zeros included)
    const std::vector<uint64_t> *marks = nullptr; // steps the read-ahead marked; null: every step
    uint64_t stepLimit = 0;                       // steps examined
    QString elapsedText;
    QString leftText;
    // In: the step to begin at. Out: where the next batch goes on, `factor` batches on (at step
    // `i` with `carry`, else at its first step).
    uint64_t i = 0;
    uint64_t factor = 1;
    bool carry = false;
};

void RawFileSys::ScanSectors(uint64_t first, uint64_t end, uint8_t drive)
{
    theApp.g_nNextFolderId = 6;
    theApp.Counters().reset();
    theApp.g_nPreviewCounter = 0;
    ScannedSource::Begin();

    if (m_matchMode == MatchMode::Indexed)
        PrepareIndex();

    RunScanBatches(first, end, drive);

    DropIndex();
    m_bBatchValid = false;
    m_pBatch = nullptr;
    m_endMarkers = nullptr;

    const QString summary = GetFoundSummary();
    theApp.g_bBusy = 0;
    emit RawRecoveryWidgetVisibility(summary);
}

bool RawFileSys::RunScanBatches(uint64_t first, uint64_t end, uint8_t drive)
{
    ScanState state;
    state.first = first;
    state.end = end;
    state.range = end > first ? end - first : 0;
    state.drive = drive;
    state.sectorSize = m_nSectorSize;
    state.sectorsPerRead = m_nSectorsPerRead;
    emit MaxProgressRange(quint32(state.range));
    theApp.g_ScanClock.start();
    if (state.range == 0)
        return true;
    state.labelSector = first;

    // While one read holds the scan up (a bad area searched sector by sector, a disk retrying),
    // the label shows the sector being read and the time goes on; the bar stays where the scan is.
    const QElapsedTimer clock = theApp.g_ScanClock;
    state.batchSector = first;
    HeldReadWatch watch([&](uint64_t sector) {
        // The time texts as the scan gives them for the batch it is at.
        const uint64_t seconds = uint64_t(clock.elapsed()) / 1000;
        raw_scan::ProgressTimes times =
            raw_scan::ProgressTimesAfter(state.batchSector.load() - first, state.range, seconds);
        if (times.elapsed.isEmpty() && seconds != 0)
            times.elapsed = raw_scan::TimeText(seconds, tr("elapsed"));
        // A read outside the range (a preview, a search looking past its end) keeps the position.
        const uint64_t shown = sector >= first && sector < end ? sector : state.labelSector;
        emit SectorReadLabel(tr("Reading Sector: "),
                             QString::number(shown) + tr(" of ") + QString::number(end), state.labelDone,
                             times.elapsed, times.left);
    });
    state.watch = &watch;

    const uint32_t S = state.sectorSize;
    const uint64_t B = std::min<uint64_t>(state.range, state.sectorsPerRead);
    state.batchSteps = B;

    // Sectors past the medium are not examined: what lies there is not on the disk.
    const uint32_t unit = DriveSectorUnit(drive);
    const uint64_t mediumBytes = MediumBytes(drive);
    const uint64_t mediumSectors = mediumBytes / unit;
    const bool useBatch = m_matchMode == MatchMode::Indexed && mediumBytes != 0 && unit == S;

    // The fast path reads ahead and pre-filters on worker threads; the plain reference and optical
    // media (one sector per batch) read each batch here.
    std::unique_ptr<BatchPipeline> pipeline;
    if (m_matchMode == MatchMode::Indexed && m_index && state.sectorsPerRead > 1)
        pipeline = std::make_unique<BatchPipeline>(drive, first, end, B, S, mediumSectors, *m_index,
                                                   m_nReadAheadThreads);
    BatchSource batches(pipeline.get(), drive, B, S, end, mediumSectors, mediumBytes != 0);

    uint64_t C = first;
    uint64_t j = 0; // batch number: C = first + j * B
    uint64_t i = 0;
    bool carry = false; // an exact skip left the previous batch: i is the place to go on at
    while (C < end) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            break;
        m_bBatchValid = false;
        state.batchSector = C;
        const BatchSource::View batch = batches.get(C, j);
        if (batch.steps == 0) {
            batches.release();
            break;
        }
        if (!batch.ok) {
            // Nothing of this batch was read: match nothing in it rather than stale or zero bytes.
            batches.release();
            C += B;
            ++j;
            carry = false;
            continue;
        }
        const uint32_t readBytes = uint32_t(batch.steps * S);
        // A disk's start tells its medium when the scan is resumed (the serial of the volume it holds).
        ScannedSource::NoteDiskSectors(drive, C, batch.bytes, std::min<size_t>(batch.size, readBytes));
        if (useBatch) {
            m_pBatch = batch.bytes;
            m_nBatchSector = C;
            m_nBatchBytes = readBytes;
            m_nBatchUnit = unit;
            m_nBatchDrive = drive;
            m_bBatchValid = true;
            m_endMarkers = batches.endMarkers(j);
        }

        BatchWalk walk;
        walk.c = C;
        walk.bytes = batch.bytes;
        walk.bytesSize = batch.size;
        walk.marks = batch.marks;
        // On optical media a step is still 512 bytes: keep the steps inside what was read.
        walk.stepLimit = std::min<uint64_t>(batch.steps, readBytes / kStepBytes);
        const raw_scan::ProgressTimes times = raw_scan::ProgressTimesAfter(
            C - first, state.range, uint64_t(theApp.g_ScanClock.elapsed()) / 1000);
        walk.elapsedText = times.elapsed;
        walk.leftText = times.left;
        walk.i = carry ? i : 0;
        WalkBatch(state, walk);
        i = walk.i;
        carry = walk.carry;

        m_bBatchValid = false;
        m_endMarkers = nullptr;
        batches.release();
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            break;
        // 64-bit sector arithmetic; a step that would wrap ends the scan.
        if (walk.factor > (UINT64_MAX - C) / B)
            break;
        C += walk.factor * B;
        j += walk.factor;
    }
    m_bBatchValid = false;
    return true;
}

// Emits the found summary, remembering the count it gave.
void RawFileSys::SendFoundSummary(ScanState &state)
{
    state.summaryFiles = theApp.g_nFilesFound.load();
    emit FileFoundForPID(GetFoundSummary());
}

// Offers the steps of one batch to the matcher from walk.i on; a hit whose size is exact is
// stepped over, which may leave the batch (walk.factor, walk.carry). Ends early on a stop request.
void RawFileSys::WalkBatch(ScanState &state, BatchWalk &walk)
{
    const auto stopped = [] { return theApp.g_bStop.load(std::memory_order_relaxed); };
    const auto label = [&](uint64_t i) {
        if (state.stepCounter % kLabelEvery != 0)
            return;
        state.watch->Report([&] {
            state.labelSector = walk.c + i;
            state.labelDone = quint32(walk.c - state.first + i);
            emit SectorReadLabel(tr("Reading Sector: "),
                                 QString::number(walk.c + i) + tr(" of ") + QString::number(state.end),
                                 state.labelDone, walk.elapsedText, walk.leftText);
        });
        // Past the files that are each reported, the summary follows the count with the progress,
        // so "Items Found" keeps up with a long scan.
        if (theApp.g_nFilesFound.load() != state.summaryFiles)
            SendFoundSummary(state);
    };
    uint64_t i = walk.i;
    walk.i = 0;
    walk.factor = 1;
    walk.carry = false;
    while (i < walk.stepLimit) {
        if (stopped())
            return;
        if (walk.marks) {
            // Steps without a matching signature: only counted, with their progress labels.
            const uint64_t target = nextMarked(*walk.marks, i, walk.stepLimit);
            while (i < target) {
                if (stopped())
                    return;
                label(i);
                const uint64_t advance =
                    std::min<uint64_t>(kLabelEvery - state.stepCounter % kLabelEvery, target - i);
                state.stepCounter += advance;
                i += advance;
            }
            if (i >= walk.stepLimit)
                return;
        }
        label(i);
        ++state.stepCounter;

        DosDir &hit = state.hit;
        uint8_t exact = 0;
        const size_t at = size_t(i) * kStepBytes;
        if (!IdentifyHeader(walk.bytes + at, &hit, state.drive, walk.c + i, &exact, 0, walk.bytesSize - at)) {
            ++i;
            continue;
        }
        if (stopped())
            return;
        const uint64_t size = hit.nSize;
        const uint32_t S = state.sectorSize;
        const bool tooLarge = state.range <= UINT64_MAX / S ? size > state.range * S : false;
        if (size == 0 || tooLarge || size > uint64_t(INT64_MAX)) {
            ++i;
            continue;
        }
        if (!RecordHit(state, walk.c + i, hit))
            return;
        // The first files found tell this medium from another in its place when the scan is resumed.
        if (ScannedSource::WantsSample())
            ScannedSource::NoteDriveSample(state.drive, walk.c + i, walk.bytes + at,
                                           size_t(walk.stepLimit - i) * kStepBytes, size);
        if (!exact) {
            ++i;
            continue;
        }
        if (stopped())
            return;
        state.stepCounter += 300;
        const bool dv = m_strTypeName.compare(QLatin1String("DV"), Qt::CaseInsensitive) == 0;
        const raw_scan::ExactSkip skip = raw_scan::SkipExactHit(i, raw_scan::SectorsOfHit(size, S, dv),
                                                                state.batchSteps, state.sectorsPerRead);
        if (skip.leaveBatch) {
            walk.factor = skip.factor;
            walk.i = skip.i;
            walk.carry = skip.carry;
            return;
        }
        i = skip.i;
    }
}

// Files one accepted hit: its result folder (made when needed), the found entry, the counters, the
// indexes and the preview hand-off. False when a stop request broke it off.
bool RawFileSys::RecordHit(ScanState &state, uint64_t sector, DosDir &hit)
{
    const QString type = m_strTypeName;
    const QByteArray typeLatin = type.toLatin1().left(500);
    const uint8_t category = GlobalApp::g_nFoundCategory;

    // Result folder: the first folder of the type with room, or a new one ("JPEG", "JPEG1" ...).
    QByteArray wanted = typeLatin;
    int n = 0;
    RawFolderNode *folder = nullptr;
    for (RawFolderNode *node = m_pFolderHead; node; node = node->pNext) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        if (std::strncmp(node->szName, wanted.constData(), sizeof node->szName) != 0)
            continue;
        if (node->nFileCount < kFolderFileLimit) {
            ++node->nFileCount;
            folder = node;
            break;
        }
        ++n;
        wanted = typeLatin + QByteArray::number(n);
    }
    if (!folder) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        folder = new RawFolderNode;
        std::memcpy(folder->szName, wanted.constData(),
                    std::min<size_t>(wanted.size(), sizeof folder->szName - 1));
        folder->nId = state.nextFolderId++;
        theApp.g_nNextFolderId = uint32_t(state.nextFolderId);
        if (m_pFolderTail)
            m_pFolderTail->pNext = folder;
        else
            m_pFolderHead = folder;
        m_pFolderTail = folder;

        DosDir record{};
        record.bAttributes = FatAttribute::Folder;
        record.nId = folder->nId;
        record.nParentId = categoryFolderId(category);
        record.bMarkNormal = MarkState::Unmarked;
        if (theApp.g_nFoundCount == 0)
            emit CreateDirTreeRootItem();
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        theApp.g_bTreeItemAdded = 0;
        emit AddDirToTree(&record, QString::fromLatin1(wanted), char(category));
        if (!theApp.g_bStop.load(std::memory_order_relaxed))
            theApp.WaitTreeItem(kTreeAckWait);
        SendFoundSummary(state);
    }

    hit.nStart = sector;
    hit.nId = sector;
    hit.nParentId = folder->nId;
    hit.bAttributes = FatAttribute::Archive;
    hit.bMarkNormal = MarkState::Unmarked;

    QString name;
    const QString &title = GlobalApp::g_strFileTitle;
    if (!title.isEmpty()) {
        static const QRegularExpression banned(QStringLiteral("[/*?<|>\"]"));
        name = QString(title + QLatin1Char('.') + type).remove(banned);
    } else {
        name = QString::number(sector) + QLatin1Char('.') + type;
    }
    ++theApp.g_nFoundCount;

    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // Ids are start sectors, unique within a scan; an id left from an earlier scan keeps its
        // entry, and the duplicate is not entered (g_EntryById owns what it holds).
        if (!theApp.g_EntryById.contains(hit.nId)) {
            auto *ref = new DosDirRef(hit, name);
            theApp.g_ChildrenByParent.insert(folder->nId, ref);
            theApp.g_ParentById.insert(hit.nId, folder->nId);
            theApp.g_EntryById.insert(hit.nId, ref);
            theApp.g_EntryIds.append(hit.nId);
        }
        ++theApp.g_nFilesFound;
        AddSaturating(theApp.g_nTotalBytesFound, hit.nSize);

        FolderCountNode *count = theApp.g_pFolderCountsHead;
        while (count && count->nFolderId != folder->nId)
            count = count->pNext;
        if (count) {
            ++count->nCount;
        } else {
            count = new FolderCountNode;
            count->nFolderId = folder->nId;
            count->nCount = 1;
            if (theApp.g_pFolderCountsTail)
                theApp.g_pFolderCountsTail->pNext = count;
            else
                theApp.g_pFolderCountsHead = count;
            theApp.g_pFolderCountsTail = count;
        }
    }

    if (state.fileCounter <= 100 || state.fileCounter % 2048 == 0)
        SendFoundSummary(state);
    ++state.fileCounter;

    // Preview during the scan. The cheap tests come first so the settings are read only for a hit
    // that could qualify; the outcome is the same as reading them for every hit.
    if (hit.nSize <= kPreviewMaxBytes && IsPhotoType(type)) {
        const bool embedded = hit.nEmbedded1Offset != 0;
        const bool whole = type.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0 ||
                           type.compare(QLatin1String("BMP"), Qt::CaseInsensitive) == 0 ||
                           type.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0;
        if ((embedded || whole) && theApp.g_nPreviewCounter >= kPreviewEvery && previewPreferenceOn()) {
            theApp.g_nPreviewCounter = 0;
            // The receiver runs later on the GUI thread while this record is reused: hand over a
            // copy it shares ownership of.
            emit GetPreview(std::make_shared<const DosDir>(hit), type);
        }
    }
    ++theApp.g_nPreviewCounter;
    return true;
}
