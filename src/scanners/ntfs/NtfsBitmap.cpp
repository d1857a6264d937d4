/*
 * Turns $Bitmap bytes, fed in order, into runs of free clusters. A clear bit extends or opens the
 * run through Free, and a set bit ends it through Close. m_next carries the position between Feed
 * calls, so a run may span chunks. Take closes the last run and hands the list over, leaving it
 * empty.
 */
#include "scanners/ntfs/NtfsBitmap.h"

#include <utility>

void FreeExtentCollector::Free(uint64_t cluster, uint64_t count)
{
    if (m_isOpen) {
        m_open.count += count;
        return;
    }
    m_open = {cluster, count};
    m_isOpen = true;
}

void FreeExtentCollector::Close()
{
    if (!m_isOpen)
        return;
    m_extents.push_back(m_open);
    m_isOpen = false;
}

void FreeExtentCollector::Feed(const uint8_t *bits, size_t bytes)
{
    for (size_t b = 0; b < bytes && m_next < m_clusters; ++b) {
        const uint8_t byte = bits[b];
        // Example: at cluster 16, a byte of 0x00 adds clusters 16-23 at once. With fewer than 8
        // clusters left, the last byte goes bit by bit.
        if (m_clusters - m_next >= 8 && (byte == 0x00 || byte == 0xFF)) {
            // A whole byte of free or used clusters (most of a bitmap).
            if (byte == 0x00)
                Free(m_next, 8);
            else
                Close();
            m_next += 8;
            continue;
        }
        for (uint32_t j = 0; j < 8 && m_next < m_clusters; ++j, ++m_next) {
            if (byte & (1u << j))
                Close();
            else
                Free(m_next, 1);
        }
    }
}

std::vector<FreeExtent> FreeExtentCollector::Take()
{
    Close();
    return std::exchange(m_extents, {});
}
