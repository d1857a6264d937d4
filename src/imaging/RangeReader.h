#pragma once

#include "platform/DirectReadFile.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImagingMedium;

// Reads byte ranges of up to one sub-read (1 MiB) from a failing medium. A range is read in one
// piece; where that fails or stops short, the rest is read again in 32 KiB pieces, and a piece that
// fails in single blocks, so that one bad block costs about a hundred reads (not one per block of
// the range) and is met at most three times. Blocks that cannot be read come back as zeros and are
// reported. Reads are aligned to the medium's block size: a range that starts or ends inside a
// block is read with the whole block around it.
class RangeReader
{
public:
    static constexpr uint32_t kSubReadBytes = 1u << 20;
    static constexpr uint32_t kPieceBytes = 32u << 10;

    // A byte range [from, to) of the medium that could not be read.
    struct Gap
    {
        uint64_t from = 0;
        uint64_t to = 0;
    };

    // `stopRequested`, when given, is asked before each read but the first of a range: over a bad
    // area a range costs thousands of failing reads, each of which a failing disk takes its time on.
    explicit RangeReader(ImagingMedium &medium, std::function<bool()> stopRequested = {});

    // Reads [offset, offset + length), length at most kSubReadBytes. Returns the bytes, valid until
    // the next call; `gaps` receives the unreadable parts (cut to the range), in order. Null when a
    // stop broke the range off: nothing of it is to be used.
    const uint8_t *Read(uint64_t offset, uint32_t length, std::vector<Gap> &gaps);

    // Reads asked of the medium so far.
    uint64_t readCount() const { return m_reads; }

private:
    // Reads [at, at + length) into `out` in parts of the level's size; what fails goes one level down.
    // False once the medium has ended (the rest reads as a gap without further reads).
    bool readLevel(uint64_t at, uint8_t *out, uint64_t length, int level);
    void addGap(uint64_t from, uint64_t to);

    ImagingMedium &m_medium;
    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
    uint32_t m_block;
    uint32_t m_piece;
    AlignedBuffer m_buffer;
    uint64_t m_reads = 0;
    std::vector<Gap> *m_gaps = nullptr;
    uint64_t m_clipFrom = 0, m_clipTo = 0;
};
