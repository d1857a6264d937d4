#pragma once

#include <cstddef>
#include <cstdint>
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
    // written into the row, as the matcher does).
    void Build(HeaderEntry *head);

    bool IsEmpty() const { return m_rows.empty(); }
    size_t RowCount() const { return m_rows.size(); }

    // Calls fn(row) for every row whose signature matches `step` (at least kReach readable bytes),
    // in list order, until fn returns true; returns whether one did.
    template<typename Fn>
    bool ForEachMatch(const uint8_t *step, Fn &&fn) const
    {
        // A row is a candidate when its first signature byte stands at its offset (or it has no
        // signature); the union over the distinct offsets, as bit sets, keeps list order.
        uint64_t bits[kMaxWords];
        for (size_t w = 0; w < m_words; ++w)
            bits[w] = m_always[w];
        for (const Offset &o : m_offsets) {
            const uint64_t *set = &o.byByte[size_t(step[o.offset]) * m_words];
            for (size_t w = 0; w < m_words; ++w)
                bits[w] |= set[w];
        }
        for (size_t w = 0; w < m_words; ++w) {
            uint64_t word = bits[w];
            while (word) {
                const size_t r = w * 64 + size_t(__builtin_ctzll(word));
                word &= word - 1;
                const Row &row = m_rows[r];
                if (!Matches(row, step))
                    continue;
                if (fn(*row.entry))
                    return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kMaxWords = 16; // 1024 rows; rows beyond are left out (the list holds 256 ids)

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
        std::vector<uint64_t> byByte; // 256 bit sets of m_words words
    };

    static bool Matches(const Row &row, const uint8_t *step);

    std::vector<Row> m_rows;
    std::vector<Offset> m_offsets;
    uint64_t m_always[kMaxWords] = {};
    size_t m_words = 0;
};
