#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A bounded view of bytes read from outside (a disk, an image, a file). Every read names an offset
// and fails cleanly when the bytes are not all there: no read ever reaches past the view.
class ByteReader
{
public:
    ByteReader() = default;
    ByteReader(const void *data, size_t size)
        : m_data(static_cast<const uint8_t *>(data))
        , m_size(data ? size : 0)
    {
    }
    explicit ByteReader(const QByteArray &bytes)
        : ByteReader(bytes.constData(), static_cast<size_t>(bytes.size()))
    {
    }

    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // True when [offset, offset + length) lies wholly inside the view; never overflows.
    bool has(size_t offset, size_t length) const { return offset <= m_size && length <= m_size - offset; }

    bool readU8(size_t offset, uint8_t &out) const { return readLE(offset, 1, out); }
    bool readU16LE(size_t offset, uint16_t &out) const { return readLE(offset, 2, out); }
    bool readU32LE(size_t offset, uint32_t &out) const { return readLE(offset, 4, out); }
    bool readU64LE(size_t offset, uint64_t &out) const { return readLE(offset, 8, out); }
    bool readU16BE(size_t offset, uint16_t &out) const { return readBE(offset, 2, out); }
    bool readU32BE(size_t offset, uint32_t &out) const { return readBE(offset, 4, out); }
    bool readU64BE(size_t offset, uint64_t &out) const { return readBE(offset, 8, out); }

    // Value forms for fields whose absence means "no": a missing field reads as `fallback`.
    uint8_t u8(size_t offset, uint8_t fallback = 0) const
    {
        return value<uint8_t>(offset, 1, false, fallback);
    }
    uint16_t u16le(size_t offset, uint16_t fallback = 0) const
    {
        return value<uint16_t>(offset, 2, false, fallback);
    }
    uint32_t u32le(size_t offset, uint32_t fallback = 0) const
    {
        return value<uint32_t>(offset, 4, false, fallback);
    }
    uint64_t u64le(size_t offset, uint64_t fallback = 0) const
    {
        return value<uint64_t>(offset, 8, false, fallback);
    }
    uint16_t u16be(size_t offset, uint16_t fallback = 0) const
    {
        return value<uint16_t>(offset, 2, true, fallback);
    }
    uint32_t u32be(size_t offset, uint32_t fallback = 0) const
    {
        return value<uint32_t>(offset, 4, true, fallback);
    }
    uint64_t u64be(size_t offset, uint64_t fallback = 0) const
    {
        return value<uint64_t>(offset, 8, true, fallback);
    }
    // 16/32-bit reads in the byte order of a TIFF-like header ("II" little, "MM" big).
    uint16_t u16(size_t offset, bool bigEndian, uint16_t fallback = 0) const
    {
        return value<uint16_t>(offset, 2, bigEndian, fallback);
    }
    uint32_t u32(size_t offset, bool bigEndian, uint32_t fallback = 0) const
    {
        return value<uint32_t>(offset, 4, bigEndian, fallback);
    }

    // Signed forms of the same fields (two's complement), for lengths and sizes stored signed.
    int8_t s8(size_t offset, int8_t fallback = 0) const { return int8_t(u8(offset, uint8_t(fallback))); }
    int16_t s16(size_t offset, bool bigEndian, int16_t fallback = 0) const
    {
        return int16_t(u16(offset, bigEndian, uint16_t(fallback)));
    }
    int32_t s32(size_t offset, bool bigEndian, int32_t fallback = 0) const
    {
        return int32_t(u32(offset, bigEndian, uint32_t(fallback)));
    }
    int64_t s64(size_t offset, bool bigEndian, int64_t fallback = 0) const
    {
        return int64_t(value<uint64_t>(offset, 8, bigEndian, uint64_t(fallback)));
    }

    // A text field: the bytes from `offset` up to the first NUL, at most `maxLength` of them and
    // never past the view (empty when `offset` is outside).
    QByteArray text(size_t offset, size_t maxLength) const
    {
        if (offset >= m_size)
            return {};
        const size_t room = std::min(maxLength, m_size - offset);
        const void *nul = room ? std::memchr(m_data + offset, 0, room) : nullptr;
        const size_t length = nul ? size_t(static_cast<const uint8_t *>(nul) - (m_data + offset)) : room;
        return QByteArray(reinterpret_cast<const char *>(m_data + offset), static_cast<qsizetype>(length));
    }

    // The sub-range [offset, offset + length); an empty view when it does not fit.
    ByteReader sub(size_t offset, size_t length) const
    {
        return has(offset, length) ? ByteReader(m_data + offset, length) : ByteReader();
    }
    bool sub(size_t offset, size_t length, ByteReader &out) const
    {
        if (!has(offset, length))
            return false;
        out = ByteReader(m_data + offset, length);
        return true;
    }
    // Everything from `offset` to the end (empty past the end).
    ByteReader tail(size_t offset) const
    {
        return offset <= m_size ? sub(offset, m_size - offset) : ByteReader();
    }

    bool copy(size_t offset, void *out, size_t length) const
    {
        if (!has(offset, length))
            return false;
        if (length)
            std::memcpy(out, m_data + offset, length);
        return true;
    }
    bool equals(size_t offset, const void *bytes, size_t length) const
    {
        return has(offset, length) && (length == 0 || std::memcmp(m_data + offset, bytes, length) == 0);
    }
    // First position at or after `from` where `needle` stands wholly inside the view.
    std::optional<size_t> find(const void *needle, size_t length, size_t from = 0) const
    {
        if (length == 0 || !has(from, length))
            return std::nullopt;
        const auto *n = static_cast<const uint8_t *>(needle);
        for (size_t i = from; i + length <= m_size;) {
            const std::optional<size_t> first = findByte(n[0], i);
            if (!first || *first + length > m_size)
                return std::nullopt;
            if (std::memcmp(m_data + *first, n, length) == 0)
                return first;
            i = *first + 1;
        }
        return std::nullopt;
    }
    // First position at or after `from` holding `byte` (a vectorised search: memory speed).
    std::optional<size_t> findByte(uint8_t byte, size_t from = 0) const
    {
        if (from >= m_size)
            return std::nullopt;
        const void *hit = std::memchr(m_data + from, byte, m_size - from);
        if (!hit)
            return std::nullopt;
        return size_t(static_cast<const uint8_t *>(hit) - m_data);
    }
    // First position i at or after `from` where bytes i and i + 1 are `first` and `second` (a
    // two-byte marker such as FF D9), both inside the view. Sixteen candidates at a time where
    // SSE2 is there, so a stream with a `first` byte every few hundred bytes still reads at memory
    // speed.
    std::optional<size_t> findPair(uint8_t first, uint8_t second, size_t from = 0) const
    {
        if (m_size < 2 || from > m_size - 2)
            return std::nullopt;
        size_t i = from;
#if defined(__SSE2__)
        const __m128i a = _mm_set1_epi8(static_cast<char>(first));
        const __m128i b = _mm_set1_epi8(static_cast<char>(second));
        auto pairs = [&](size_t at) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + at));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + at + 1));
            return _mm_and_si128(_mm_cmpeq_epi8(v0, a), _mm_cmpeq_epi8(v1, b));
        };
        // 65 bytes are looked at per block of 64 candidates, 17 per block of 16; the 64-byte
        // blocks only tell whether a block holds a pair, the 16-byte ones where.
        while (m_size - i >= 65) {
            const __m128i any = _mm_or_si128(_mm_or_si128(pairs(i), pairs(i + 16)),
                                             _mm_or_si128(pairs(i + 32), pairs(i + 48)));
            if (_mm_movemask_epi8(any))
                break;
            i += 64;
        }
        for (; m_size - i >= 17; i += 16) {
            if (const int mask = _mm_movemask_epi8(pairs(i)))
                return i + size_t(__builtin_ctz(unsigned(mask)));
        }
#endif
        for (std::optional<size_t> at = findByte(first, i); at && *at + 1 < m_size;
             at = findByte(first, *at + 1)) {
            if (m_data[*at + 1] == second)
                return at;
        }
        return std::nullopt;
    }
    // First position at or after `from` that is a multiple of `stride` (a sector's start, say) and
    // where `needle` stands wholly inside the view.
    std::optional<size_t> findAtStride(const void *needle, size_t length, size_t from, size_t stride) const
    {
        if (stride == 0 || length == 0 || from > m_size)
            return std::nullopt;
        const size_t first = from % stride == 0 ? from : from + (stride - from % stride);
        for (size_t i = first; i >= from && has(i, length); i += stride) {
            if (std::memcmp(m_data + i, needle, length) == 0)
                return i;
        }
        return std::nullopt;
    }
    QByteArray bytes(size_t offset, size_t length) const
    {
        if (!has(offset, length))
            return {};
        return QByteArray(reinterpret_cast<const char *>(m_data + offset), static_cast<qsizetype>(length));
    }

private:
    template<typename T> bool readLE(size_t offset, size_t width, T &out) const
    {
        if (!has(offset, width))
            return false;
        T v = 0;
        for (size_t i = 0; i < width; ++i)
            v |= static_cast<T>(static_cast<T>(m_data[offset + i]) << (8 * i));
        out = v;
        return true;
    }
    template<typename T> bool readBE(size_t offset, size_t width, T &out) const
    {
        if (!has(offset, width))
            return false;
        T v = 0;
        for (size_t i = 0; i < width; ++i)
            v = static_cast<T>((width > 1 ? (v << 8) : 0) | m_data[offset + i]);
        out = v;
        return true;
    }
    template<typename T> T value(size_t offset, size_t width, bool bigEndian, T fallback) const
    {
        T v = fallback;
        if (!(bigEndian ? readBE(offset, width, v) : readLE(offset, width, v)))
            return fallback;
        return v;
    }

    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
};

// A window of whole sectors that follows a position through a medium read on demand. Positions
// are byte offsets from the start of the source (for a recogniser: the hit's first byte); the
// window is refilled from the sector holding a position when asked. A field that is not in the
// window as loaded reads as 0, like a missing field of ByteReader.
class FollowingReader
{
public:
    // Reads `bytes` bytes from sector `first` (relative to the source) into `buffer`.
    using Fill = std::function<bool(uint64_t first, uint8_t *buffer, uint32_t bytes)>;

    FollowingReader(uint32_t sectorSize, uint32_t windowBytes, Fill fill)
        : m_sectorSize(sectorSize ? sectorSize : 1)
        , m_data(windowBytes)
        , m_fill(std::move(fill))
    {
    }

    // Reads the window from the sector holding `offset`; false on a failed read.
    bool load(uint64_t offset)
    {
        m_base = offset - offset % m_sectorSize;
        m_loaded = true;
        return m_fill(m_base / m_sectorSize, m_data.data(), uint32_t(m_data.size()));
    }
    // True when [offset, offset + length) lies in the window as loaded (nothing before a load).
    bool holds(uint64_t offset, uint64_t length) const
    {
        return m_loaded && offset >= m_base && offset - m_base <= m_data.size() &&
               length <= m_data.size() - (offset - m_base);
    }
    // Loads the window so that it holds the bytes, when they are not already in it.
    bool ensure(uint64_t offset, uint64_t length)
    {
        if (holds(offset, length))
            return true;
        return load(offset) && holds(offset, length);
    }

    // The window as loaded; position 0 of it is source offset base().
    ByteReader view() const { return ByteReader(m_data.data(), m_data.size()); }
    uint64_t base() const { return m_base; }
    uint64_t size() const { return m_data.size(); }

    uint8_t u8(uint64_t offset) const { return holds(offset, 1) ? m_data[offset - m_base] : 0; }
    uint16_t u16(uint64_t offset, bool bigEndian) const
    {
        return holds(offset, 2) ? view().u16(size_t(offset - m_base), bigEndian) : 0;
    }
    uint32_t u32(uint64_t offset, bool bigEndian) const
    {
        return holds(offset, 4) ? view().u32(size_t(offset - m_base), bigEndian) : 0;
    }
    bool equals(uint64_t offset, const void *bytes, size_t length) const
    {
        return holds(offset, length) && view().equals(size_t(offset - m_base), bytes, length);
    }
    // The bytes [offset, offset + length) when the window holds them all, else empty.
    QByteArray bytes(uint64_t offset, uint64_t length) const
    {
        return holds(offset, length) ? view().bytes(size_t(offset - m_base), size_t(length)) : QByteArray();
    }

private:
    uint32_t m_sectorSize;
    std::vector<uint8_t> m_data;
    Fill m_fill;
    uint64_t m_base = 0;
    bool m_loaded = false;
};
