#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct HeaderEntry;

// The selected signature rows of a list, indexed by offset and by the byte found there, so that
// finding the rows whose signature may match a step costs the same with 1 or 200 rows.
//
// Rows keep their list order: Candidates() yields them in that order, and the caller tries them one
// after the other exactly as a walk of the list would. Built once when a scan starts; the list must
// not change while the index is used.
class SignatureIndex
{
public:
    // Longest stretch of a step a signature can reach: offset 511 + 15 bytes.
    static constexpr size_t kReach = 512 + 15;

    // Indexes the selected rows of the list at `head` (rows with FormatId 2 get offset 6 first,
    // written into the row, as the matcher does). False when the list holds more selected rows
    // than the index takes (kMaxRows); the caller then walks the list instead.
    bool Build(HeaderEntry *head);
    static constexpr size_t kMaxRows = 1024;

    bool IsEmpty() const { return m_rows.empty(); }
    size_t RowCount() const { return m_rows.size(); }

    // Calls fn(row) for every row whose signature matches `step` (at least kReach readable bytes),
    // in list order, until fn returns true; returns whether one did.
    template<typename Fn> bool ForEachMatch(const uint8_t *step, Fn &&fn) const
    {
        // Candidates: rows whose first (up to) four bytes stand at their offset, as bit sets in list
        // order; the union over the offsets keeps that order. An offset where no row starts with
        // the two bytes found there is passed over at the cost of one bit test.
        uint64_t bits[kMaxWords];
        bool any = m_anyAlways;
        for (size_t w = 0; w < m_words; ++w)
            bits[w] = m_always[w];
        for (const Offset &o : m_offsets) {
            const uint8_t *p = step + o.offset;
            const unsigned key = unsigned(p[0]) | unsigned(p[1]) << 8;
            if (!(o.pairs[key >> 6] >> (key & 63) & 1))
                continue;
            any = true;
            const uint64_t *s0 = &o.byByte[(0 * 256 + size_t(p[0])) * m_words];
            const uint64_t *s1 = &o.byByte[(1 * 256 + size_t(p[1])) * m_words];
            const uint64_t *s2 = &o.byByte[(2 * 256 + size_t(p[2])) * m_words];
            const uint64_t *s3 = &o.byByte[(3 * 256 + size_t(p[3])) * m_words];
            for (size_t w = 0; w < m_words; ++w)
                bits[w] |= s0[w] & s1[w] & s2[w] & s3[w];
        }
        if (!any)
            return false;
        for (size_t w = 0; w < m_words; ++w) {
            uint64_t word = bits[w];
            while (word) {
                const size_t r = w * 64 + size_t(__builtin_ctzll(word));
                word &= word - 1;
                const Row &row = m_rows[r];
                // The first four bytes are known to match; compare the rest.
                if (row.length > 4 &&
                    std::memcmp(step + row.offset + 4, row.signature + 4, row.length - 4) != 0)
                    continue;
                if (fn(*row.entry))
                    return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kMaxWords = kMaxRows / 64;

    struct Row
    {
        HeaderEntry *entry;
        uint32_t offset;
        uint32_t length;
        uint8_t signature[16];
    };
    struct Offset
    {
        uint32_t offset;
        std::vector<uint64_t> byByte; // [position 0..3][byte value] -> bit set of rows (m_words words)
        std::vector<uint64_t> pairs;  // 65536 bits: a row here starts with these two bytes
    };

    std::vector<Row> m_rows;
    std::vector<Offset> m_offsets;
    uint64_t m_always[kMaxWords] = {};
    bool m_anyAlways = false;
    size_t m_words = 0;
};
