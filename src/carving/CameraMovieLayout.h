#pragma once

#include <cstdint>

// A camera movie is written in two parts: a header part at the found sector and a media part (the
// "mdat" atom) that the camera may have put elsewhere. The header keeps the expected position of the
// media part as a little-endian 32-bit value at an offset that depends on the camera sub-kind the
// box-video recogniser gives (DosDir::bCameraMovieKind). Sub-kinds 1 to 8; 0 and any other value
// keep no position.
//
// The offset is into the header's first chunk, except for sub-kinds that keep it further in: their
// value is read from the first CameraMovieWideSectors sectors.
constexpr uint32_t CameraMovieWideSectors = 10;

constexpr uint32_t CameraMovieMediaPositionOffset(uint8_t subKind)
{
    constexpr uint32_t offsets[] = {0, 1886, 1862, 1862, 3576, 4542, 1910, 1910, 1910};
    return subKind < sizeof offsets / sizeof offsets[0] ? offsets[subKind] : 0;
}

constexpr bool CameraMovieReadsWide(uint8_t subKind)
{
    return subKind == 5;
}
