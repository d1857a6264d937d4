#pragma once

#include "media/DosDir.h"
#include "media/RawFileSys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// Runs the matcher on the input's first 512 bytes, in a caller's buffer of exactly 512 bytes as the
// carvers and the preview pass it, once for a scan and once for a preview.
inline void IdentifyFirstStep(const uint8_t *data, size_t size)
{
    auto step = std::make_unique<uint8_t[]>(512);
    std::memset(step.get(), 0, 512);
    std::memcpy(step.get(), data, std::min<size_t>(size, 512));
    for (int previewOnly = 0; previewOnly < 2; ++previewOnly) {
        RawFileSys raw;
        DosDir out{};
        uint8_t exact = 0;
        raw.IdentifyHeader(step.get(), &out, 0x80, 0, &exact, previewOnly);
    }
}
