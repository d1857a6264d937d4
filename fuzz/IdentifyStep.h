#pragma once

#include "media/DosDir.h"
#include "carving/RawFileSys.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace identify_step {

struct Outcome
{
    bool found = false;
    uint8_t exact = 0;
    DosDir entry{};
    QString type;
};

inline Outcome Identify(const uint8_t *step, int previewOnly, bool indexed)
{
    RawFileSys raw;
    if (indexed)
        raw.PrepareIndex();
    Outcome o;
    o.found = raw.IdentifyHeader(step, &o.entry, 0x80, 0, &o.exact, previewOnly);
    o.type = raw.TypeName();
    return o;
}

} // namespace identify_step

// Runs the matcher on the input's first 512 bytes, in a caller's buffer of exactly 512 bytes as the
// carvers and the preview pass it, once for a scan and once for a preview; each time through the
// signature index the scan builds and through the plain walk of the list, which must agree.
inline void IdentifyFirstStep(const uint8_t *data, size_t size)
{
    auto step = std::make_unique<uint8_t[]>(512);
    std::memset(step.get(), 0, 512);
    std::memcpy(step.get(), data, std::min<size_t>(size, 512));
    for (int previewOnly = 0; previewOnly < 2; ++previewOnly) {
        const identify_step::Outcome plain = identify_step::Identify(step.get(), previewOnly, false);
        const identify_step::Outcome indexed = identify_step::Identify(step.get(), previewOnly, true);
        if (plain.found != indexed.found || plain.exact != indexed.exact)
            std::abort();
        if (plain.found &&
            (plain.type != indexed.type || plain.entry.nSize != indexed.entry.nSize ||
             plain.entry.nEmbedded1Offset != indexed.entry.nEmbedded1Offset ||
             plain.entry.dwEmbedded1Length != indexed.entry.dwEmbedded1Length ||
             plain.entry.nEmbedded2Offset != indexed.entry.nEmbedded2Offset ||
             plain.entry.dwEmbedded2Length != indexed.entry.dwEmbedded2Length))
            std::abort();
    }
}
