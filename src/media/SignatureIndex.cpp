#include "media/SignatureIndex.h"

#include "media/HeaderList.h"

#include <algorithm>
#include <cstring>

void SignatureIndex::Build(HeaderEntry *head)
{
    m_rows.clear();
    m_offsets.clear();
    std::memset(m_always, 0, sizeof m_always);
    // The loader bounds the list; the cap keeps a damaged link from running on.
    for (HeaderEntry *h = head; h && m_rows.size() < kMaxWords * 64; h = h->pNext) {
        if (!h->Enabled)
            continue;
        if (h->FormatId == 2)
            h->SignatureOffset = 6;
        Row row{};
        row.entry = h;
        row.offset = std::min<uint32_t>(h->SignatureOffset, kMaxSignatureOffset);
        row.length = std::min<uint32_t>(h->SignatureLength, kMaxSignatureLength);
        std::memcpy(row.signature, h->Signature, row.length);
        m_rows.push_back(row);
    }
    m_words = (m_rows.size() + 63) / 64;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        const uint64_t bit = uint64_t(1) << (r % 64);
        if (row.length == 0) {
            m_always[r / 64] |= bit;
            continue;
        }
        auto it = std::find_if(m_offsets.begin(), m_offsets.end(),
                               [&](const Offset &o) { return o.offset == row.offset; });
        if (it == m_offsets.end()) {
            m_offsets.push_back(Offset{row.offset, std::vector<uint64_t>(256 * m_words, 0)});
            it = m_offsets.end() - 1;
        }
        it->byByte[size_t(row.signature[0]) * m_words + r / 64] |= bit;
    }
}

bool SignatureIndex::Matches(const Row &row, const uint8_t *step)
{
    // The first byte is known to match; compare the rest.
    return row.length <= 1 || std::memcmp(step + row.offset + 1, row.signature + 1, row.length - 1) == 0;
}
