#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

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
        for (size_t i = from; i + length <= m_size; ++i) {
            if (m_data[i] == n[0] && std::memcmp(m_data + i, n, length) == 0)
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
