#pragma once

#include "platform/DirectReadFile.h"
#include "platform/FailedSectors.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class ImagingMedium;

// Reads byte ranges of up to one sub-read (1 MiB) from a failing medium, the readable data first.
// A range is read in one piece; where that fails or stops short, the rest is read again around its
// bad sectors as the scans read a failed read (ReadAroundBadSectors): in small parts, a bad block
// taken whole, and the inside of an unreadable area skipped once its edges are found, so that a
// bad area costs a few dozen failing reads instead of one per block. What the search finds past
// the range (the far part of an area that runs on) is kept, and later ranges do not read it.
//
// Bytes that did not arrive come back as zeros, in two kinds of gap: unreadable (a read of their
// own failed, or they lie past the medium's end) and skipped (given up on without a read of their
// own). ReadAgain reads skipped blocks one at a time afterwards. Reads are aligned to the unit (the
// medium's block, at least the caller's sector): a range that starts or ends inside a unit is read
// with the whole unit around it.
//
// Outside a scan, the record of failed reads of the program's run (FailedSectors) is asked first, as
// the sector layer asks it: what it holds unreadable is unreadable without a read, what a search
// skipped is skipped (ReadAgain reads it, as a save does), and a read that would hold a failed
// request whole stops where that one began. What the reads here fail, and what the searches find, go
// to the record for the readers after them.
class RangeReader
{
public:
    static constexpr uint32_t kSubReadBytes = 1u << 20;

    // A byte range [from, to) of the medium.
    struct Gap
    {
        uint64_t from = 0;
        uint64_t to = 0;
    };
    // What one Read did not deliver, cut to the range read, each list in order.
    struct Gaps
    {
        std::vector<Gap> unreadable;
        std::vector<Gap> skipped;
        void clear()
        {
            unreadable.clear();
            skipped.clear();
        }
    };

    // `minUnit`: the smallest unit the caller counts in (its sector). `searchEnd`: the byte up to
    // which a search may read on past a range for the far edge of a bad area (the end of what the
    // caller will read). `stopRequested` is asked before each read. `reading` is told the byte
    // offset of every read made around a failure (searches and ReadAgain), before it is made.
    RangeReader(ImagingMedium &medium, uint32_t minUnit, uint64_t searchEnd,
                std::function<bool()> stopRequested = {}, std::function<void(uint64_t)> reading = {});

    // Reads [offset, offset + length), length at most kSubReadBytes. Returns the bytes, valid until
    // the next call; `gaps` receives what did not arrive. Null when a stop broke the range off:
    // nothing of it is to be used.
    const uint8_t *Read(uint64_t offset, uint32_t length, Gaps &gaps);

    // One read of the unit at `offset` (a multiple of unit()), made whatever a stop asks: the caller
    // asks first. Gives the bytes delivered from its start; `bytes` then holds the unit, what did
    // not arrive zeroed.
    uint32_t ReadAgain(uint64_t offset, const uint8_t *&bytes);

    uint32_t unit() const { return m_unit; }
    // The medium has gone away (a removed device): every further read would fail.
    bool gone() const { return m_gone; }
    // Reads asked of the medium so far.
    uint64_t readCount() const { return m_reads; }

private:
    enum class Fate : uint8_t
    {
        None,
        Skipped,
        Unreadable,
    };
    class SearchReader;

    // Units [a, b) of the range being read, none of them known: one read, then a search around
    // what failed. `limit`: one past the last unit the search may read.
    void readRun(uint64_t a, uint64_t b, uint64_t limit, uint64_t bytesEnd);
    // One read of `length` bytes at `offset` into the aligned buffer at `into`; the bytes read, or
    // -1 with `error` set. It stops, failed, where the record of failed reads has the read fail.
    int64_t readMedium(uint64_t offset, uint8_t *into, uint32_t length, int &error);
    // The record of failed reads is asked and told (outside a scan, for a medium it can place).
    bool remembering() const;
    // Units [a, b) the record holds unreadable or skipped, marked known.
    void markRecorded(uint64_t a, uint64_t b);
    void addGap(std::vector<Gap> &to, uint64_t from, uint64_t end);
    bool stopRequested();

    // Units known before they are read (told past an earlier range by its search): a piecewise
    // fate over units, each key the first unit of a stretch of one fate.
    void markKnown(uint64_t from, uint64_t to, Fate fate);
    void split(uint64_t at);
    Fate knownAt(uint64_t unit) const;
    // The first known stretch of [a, b), cut to it; false when there is none.
    bool firstKnown(uint64_t a, uint64_t b, uint64_t &from, uint64_t &to, Fate &fate) const;
    void forgetBefore(uint64_t unit);

    ImagingMedium &m_medium;
    const FailedSectors::Place m_place;
    const FailedSectors::Cache m_cache;
    std::function<bool()> m_stopRequested;
    std::function<void(uint64_t)> m_reading;
    uint32_t m_unit;
    uint64_t m_searchEnd;
    uint64_t m_mediumEnd;
    AlignedBuffer m_buffer;
    AlignedBuffer m_single; // one unit, for the reads of a search and of ReadAgain
    std::map<uint64_t, Fate> m_known;
    uint64_t m_reads = 0;
    bool m_stopped = false;
    bool m_gone = false;
    // The range being read: its first aligned byte, the bytes asked for, and where its gaps go.
    uint64_t m_start = 0, m_clipFrom = 0, m_clipTo = 0;
    Gaps *m_gaps = nullptr;
};
