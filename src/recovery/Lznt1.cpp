/*
 * Expands an LZNT1 stream chunk by chunk, each into its own 4096-byte slot of the destination. A
 * chunk is copied as it stands when stored, or else decoded from flag bytes that pick, per token,
 * a literal byte or a back-reference inside the chunk. A compressed chunk that ends short is
 * zero-filled to 4096 bytes. Any bound that a header or a token would break ends the expansion
 * with false.
 */
#include "recovery/Lznt1.h"

#include <cstring>

namespace {

constexpr unsigned int kChunkBytes = 4096;

// Number of right shifts that bring (position - 1) below 16; at most 8 inside a chunk.
unsigned int SplitShift(unsigned int position)
{
    // Example: position 100 gives p = 99, 49, 24, 12, so shift 3. It is called only with a
    // position of at least 1, since position 0 is turned down first.
    unsigned int shift = 0;
    for (unsigned int p = position - 1; p >= 16; p >>= 1)
        ++shift;
    return shift;
}

} // namespace

bool Lznt1Decompress(unsigned char *destination, unsigned int *count, const unsigned char *source,
                     unsigned int sourceLength)
{
    if (!count)
        return false;
    const unsigned int capacity = *count;
    *count = 0;
    // An empty source is a regular end with nothing produced.
    if (sourceLength == 0)
        return true;
    if (!destination || !source)
        return false;

    unsigned int s = 0;
    unsigned int d = 0;
    while (true) {
        // Header: two bytes must be there to be read at all.
        if (sourceLength - s < 2)
            return false;
        // Headers are little-endian.
        const unsigned int header = unsigned(source[s]) | (unsigned(source[s + 1]) << 8);
        if (header == 0)
            return true;
        // A full destination ends regularly even when more chunks follow.
        if (d == capacity)
            return true;
        // Each chunk takes a whole 4096-byte slot, short ones included, because of the zero fill.
        if (capacity - d < kChunkBytes)
            return false;
        if (sourceLength - s < 6)
            return false;
        // Example: header 0xB005 has bit 15 set (compressed) and 6 data bytes.
        const unsigned int stored = (header & 0x0FFF) + 1; // data bytes after the header
        if (stored > sourceLength - s - 2)
            return false;
        const unsigned int chunkEnd = s + 2 + stored;
        unsigned char *chunk = destination + d;

        if ((header & 0x8000) == 0) {
            // A chunk with bit 15 clear is raw and must hold exactly 4096 bytes.
            if (stored != kChunkBytes)
                return false;
            std::memcpy(chunk, source + s + 2, kChunkBytes);
            *count += kChunkBytes;
        } else {
            unsigned int in = s + 2;
            unsigned int out = 0; // position inside the chunk
            while (in < chunkEnd) {
                // Each flag byte rules up to eight tokens, bit 0 first; a set bit marks a
                // back-reference.
                const unsigned int flags = source[in++];
                for (int bit = 0; bit < 8 && in < chunkEnd; ++bit) {
                    if ((flags & (1u << bit)) == 0) {
                        if (out >= kChunkBytes)
                            return false;
                        chunk[out++] = source[in++];
                        *count += 1;
                        continue;
                    }
                    // A back-reference is a whole 16-bit word.
                    if (chunkEnd - in < 2)
                        return false;
                    if (out == 0)
                        return false;
                    const unsigned int word = unsigned(source[in]) | (unsigned(source[in + 1]) << 8);
                    in += 2;
                    const unsigned int shift = SplitShift(out);
                    // The split moves with the position: further into the chunk, more bits go to
                    // the distance and fewer to the length.
                    const unsigned int lengthBits = 12 - shift;
                    const unsigned int distance = (word >> lengthBits) + 1;
                    // Example at position 100 (12 - 3 = 9 length bits): word 0x1803 gives distance
                    // (6147 >> 9) + 1 = 13 and length (6147 & 511) + 3 = 6.
                    const unsigned int length = (word & ((1u << lengthBits) - 1)) + 3;
                    if (distance > out)
                        return false;
                    if (length > kChunkBytes - out)
                        return false;
                    unsigned char *to = chunk + out;
                    const unsigned char *from = to - distance;
                    // When length exceeds distance the source overlaps the bytes being written, so
                    // they are copied one by one to repeat the pattern: distance 1, length 5
                    // repeats one byte five times.
                    if (length <= distance) {
                        std::memcpy(to, from, length);
                    } else {
                        std::memcpy(to, from, distance);
                        for (unsigned int i = distance; i < length; ++i)
                            to[i] = to[i - distance];
                    }
                    out += length;
                    *count += length;
                }
            }
            if (out < kChunkBytes)
                std::memset(chunk + out, 0, kChunkBytes - out);
        }
        s = chunkEnd;
        d += kChunkBytes;
        // A source used up exactly at a chunk's end is a regular end.
        if (s == sourceLength)
            return true;
    }
}
