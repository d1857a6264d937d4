#include "imaging/RangeReader.h"

#include "imaging/ImagingMedium.h"

#include <algorithm>
#include <cstring>

namespace {
uint64_t AlignDown(uint64_t v, uint64_t a)
{
    return v / a * a;
}
uint64_t AlignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
} // namespace

RangeReader::RangeReader(ImagingMedium &medium, std::function<bool()> stopRequested)
    : m_medium(medium)
    , m_stopRequested(std::move(stopRequested))
    , m_block(std::max<uint32_t>(medium.blockSize(), 512))
    , m_piece(uint32_t(AlignUp(std::max(kPieceBytes, m_block), m_block)))
    // One sub-read and a block at each end, for ranges that do not start or end on a block.
    , m_buffer(size_t(kSubReadBytes) + 2 * m_block)
{
}

void RangeReader::addGap(uint64_t from, uint64_t to)
{
    from = std::max(from, m_clipFrom);
    to = std::min(to, m_clipTo);
    if (from >= to || !m_gaps)
        return;
    if (!m_gaps->empty() && m_gaps->back().to == from)
        m_gaps->back().to = to;
    else
        m_gaps->push_back({from, to});
}

const uint8_t *RangeReader::Read(uint64_t offset, uint32_t length, std::vector<Gap> &gaps)
{
    length = std::min(length, kSubReadBytes);
    const uint64_t start = AlignDown(offset, m_block);
    const uint64_t end = AlignUp(offset + length, m_block);
    m_gaps = &gaps;
    m_clipFrom = offset;
    m_clipTo = offset + length;
    m_stopped = false;
    if (m_buffer.data() && end > start)
        readLevel(start, m_buffer.data(), end - start, 0);
    m_gaps = nullptr;
    if (m_stopped)
        return nullptr;
    return m_buffer.data() ? m_buffer.data() + (offset - start) : nullptr;
}

bool RangeReader::readLevel(uint64_t at, uint8_t *out, uint64_t length, int level)
{
    const uint64_t part = level == 0 ? length : level == 1 ? m_piece : m_block;
    for (uint64_t pos = 0; pos < length; pos += part) {
        const uint32_t n = uint32_t(std::min(part, length - pos));
        if (m_stopped || (level > 0 && m_stopRequested && m_stopRequested())) {
            m_stopped = true;
            return false;
        }
        ++m_reads;
        const int64_t got = m_medium.readAt(at + pos, out + pos, n);
        if (got == int64_t(n))
            continue;
        if (got == 0) {
            // The medium ends here: nothing further can be read.
            std::memset(out + pos, 0, size_t(length - pos));
            addGap(at + pos, at + length);
            return false;
        }
        // Keep the whole blocks a short read brought; the rest is read again, smaller.
        const uint64_t kept = got > 0 ? AlignDown(uint64_t(got), m_block) : 0;
        if (level < 2) {
            if (!readLevel(at + pos + kept, out + pos + kept, n - kept, level + 1)) {
                std::memset(out + pos + n, 0, size_t(length - pos - n));
                addGap(at + pos + n, at + length);
                return false;
            }
            continue;
        }
        // A single block: what came is kept, the rest is zero and reported.
        const uint64_t good = got > 0 ? uint64_t(got) : 0;
        std::memset(out + pos + good, 0, size_t(n - good));
        addGap(at + pos + good, at + pos + n);
    }
    return true;
}
