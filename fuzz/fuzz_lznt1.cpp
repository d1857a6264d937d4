// libFuzzer entry: LZNT1 expansion of one NTFS compression unit from hostile bytes.
//
// The first two input bytes choose the destination's capacity (any size up to 64 KiB, so that
// chunks that do not fit are met too); the rest is the compressed stream. The destination is a
// heap block of exactly that size, so a write past it is caught. Seeds: any NTFS compressed
// stream, or fuzz/make_lznt1_seeds.py.
//
// fuzz-max-len: 65538
// fuzz-seeds: lznt1

#include "recovery/Lznt1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned capacity = (unsigned(data[0]) | (unsigned(data[1]) << 8)) + 1;
    data += 2;
    size -= 2;
    std::unique_ptr<unsigned char[]> destination(new unsigned char[capacity]);
    std::memset(destination.get(), 0xA5, capacity);
    unsigned count = capacity;
    Lznt1Decompress(destination.get(), &count, data, unsigned(size));
    if (count > capacity)
        std::abort();
    return 0;
}
