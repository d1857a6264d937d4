/*
 * Each 4096-byte chunk becomes a two-byte header, then groups of one flag byte and up to eight
 * tokens, each a literal byte or a two-byte back-reference. The split of a back-reference word
 * between distance and length is worked out again from the position before each token.
 */
#pragma once

// A small LZNT1 encoder for the tests: greedy matches inside each 4096-byte chunk, a stored chunk
// where compression does not pay.

#include <QByteArray>

#include <algorithm>
#include <cstdint>

inline QByteArray Lznt1Encode(const QByteArray &plain)
{
    QByteArray out;
    for (qsizetype chunkStart = 0; chunkStart < plain.size(); chunkStart += 4096) {
        const QByteArray chunk = plain.mid(chunkStart, 4096);
        QByteArray data;
        qsizetype p = 0;
        while (p < chunk.size()) {
            const qsizetype flagAt = data.size();
            data.append('\0');
            uint8_t flags = 0;
            for (int bit = 0; bit < 8 && p < chunk.size(); ++bit) {
                int shift = 0;
                // Shift counts the halvings of p-1 down to below 16. At p = 100, v runs 99, 49,
                // 24, so shift is 3, with 9 length bits, lengths up to 514 and distances up to
                // 128.
                for (qsizetype v = p - 1; v >= 16; v >>= 1)
                    ++shift;
                const int lengthBits = 12 - shift;
                const qsizetype maxLength = (qsizetype(1) << lengthBits) + 2;
                const qsizetype maxDistance = qsizetype(1) << (4 + shift);
                qsizetype bestLength = 0, bestDistance = 0;
                for (qsizetype d = 1; p > 0 && d <= std::min(p, maxDistance); ++d) {
                    qsizetype n = 0;
                    // n may pass d, so a match can overlap the bytes it produces, such as a run
                    // after d = 1.
                    while (p + n < chunk.size() && n < maxLength && chunk[p + n] == chunk[p - d + n])
                        ++n;
                    if (n > bestLength) {
                        bestLength = n;
                        bestDistance = d;
                    }
                }
                // The length is stored less 3 and the distance less 1.
                if (bestLength >= 3) {
                    const uint16_t word = uint16_t(((bestDistance - 1) << lengthBits) | (bestLength - 3));
                    data.append(char(word & 0xFF));
                    data.append(char(word >> 8));
                    flags |= uint8_t(1u << bit);
                    p += bestLength;
                } else {
                    data.append(chunk[p]);
                    ++p;
                }
            }
            data[flagAt] = char(flags);
        }
        // A chunk is stored raw only when it is full and its tokens reach 4096 bytes, under header
        // 0x3FFF (size less 1, no compressed bit). Any other chunk gets 0xB000 or'd with its data
        // size less 1.
        if (chunk.size() == 4096 && data.size() >= 4096) {
            out.append(char(0xFF));
            out.append(char(0x3F));
            out.append(chunk);
        } else {
            const uint16_t header = uint16_t(0xB000 | (data.size() - 1));
            out.append(char(header & 0xFF));
            out.append(char(header >> 8));
            out.append(data);
        }
    }
    return out;
}
