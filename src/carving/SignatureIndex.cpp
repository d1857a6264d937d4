/*
 * Builds the tables that ForEachMatch reads. Each enabled list row is copied into m_rows in list
 * order. Then, for each distinct offset, one bit per row is set in tables keyed by position 0..3
 * and byte value, and in a 65536-bit set of allowed first-two-byte pairs. Rows with an empty
 * signature go into m_always, so they are candidates at every step.
 */
#include "carving/SignatureIndex.h"

#include "carving/FormatIds.h"
#include "carving/HeaderList.h"

#include <algorithm>
#include <cstring>

bool SignatureIndex::Build(HeaderEntry *head)
{
    m_rows.clear();
    m_offsets.clear();
    std::memset(m_always, 0, sizeof m_always);
    // The loader bounds the list; the caps keep a damaged link from running on.
    bool complete = true;
    size_t walked = 0;
    for (HeaderEntry *h = head; h; h = h->pNext) {
        // Stops at 65536 links or kMaxRows kept rows and returns false; the rows taken so far are
        // still indexed.
        if (++walked > 65536 || m_rows.size() == kMaxRows) {
            complete = false;
            break;
        }
        if (!h->Enabled)
            continue;
        // The kCrw offset is written into the list entry itself, not just the copy.
        if (h->FormatId == FormatIds::kCrw)
            h->SignatureOffset = 6;
        Row row{};
        row.entry = h;
        row.offset = std::min<uint32_t>(h->SignatureOffset, kMaxSignatureOffset);
        row.length = std::min<uint32_t>(h->SignatureLength, kMaxSignatureLength);
        std::memcpy(row.signature, h->Signature, row.length);
        m_rows.push_back(row);
    }
    // Example: 65 rows need 2 words.
    m_words = (m_rows.size() + 63) / 64;
    m_anyAlways = false;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        const size_t word = r / 64;
        const uint64_t bit = uint64_t(1) << (r % 64);
        if (row.length == 0) {
            m_always[word] |= bit;
            m_anyAlways = true;
            continue;
        }
        auto it = std::find_if(m_offsets.begin(), m_offsets.end(),
                               [&](const Offset &o) { return o.offset == row.offset; });
        if (it == m_offsets.end()) {
            m_offsets.push_back(Offset{row.offset, std::vector<uint64_t>(4 * 256 * m_words, 0),
                                       std::vector<uint64_t>(65536 / 64, 0)});
            it = m_offsets.end() - 1;
        }
        // Position k of a row shorter than k + 1 bytes takes any byte.
        for (uint32_t k = 0; k < 4; ++k) {
            for (unsigned v = 0; v < 256; ++v) {
                // A 2-byte row sets bits for all 256 values at positions 2 and 3.
                if (k >= row.length || row.signature[k] == v)
                    it->byByte[(k * 256 + v) * m_words + word] |= bit;
            }
        }
        for (unsigned second = 0; second < 256; ++second) {
            if (row.length >= 2 && row.signature[1] != second)
                continue;
            // The low byte comes first, as in ForEachMatch's p[0] | p[1] << 8.
            const unsigned key = unsigned(row.signature[0]) | second << 8;
            it->pairs[key >> 6] |= uint64_t(1) << (key & 63);
        }
    }
    return complete;
}
