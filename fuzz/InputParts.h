#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// Splits a fuzz input into parts, each a 16-bit little-endian length and that many bytes; the last
// part keeps what is left when its length runs past the end. Seed scripts write the same framing.
inline std::vector<QByteArray> SplitInputParts(const uint8_t *data, size_t size, size_t maxParts = 4096)
{
    std::vector<QByteArray> parts;
    size_t at = 0;
    while (at + 2 <= size && parts.size() < maxParts) {
        const size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        const size_t taken = length < size - at ? length : size - at;
        parts.emplace_back(reinterpret_cast<const char *>(data + at), qsizetype(taken));
        at += taken;
    }
    return parts;
}

// Part `index`, empty when the input has fewer.
inline QByteArray InputPart(const std::vector<QByteArray> &parts, size_t index)
{
    return index < parts.size() ? parts[index] : QByteArray();
}
