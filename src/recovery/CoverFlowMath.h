#pragma once
// Integer fixed-point arithmetic of the cover flow: 10 fraction bits (1.0 is 1024) and angles in
// 1/1024 of a turn (256 a quarter turn). Every frame is drawn with these alone.

#include <QRgb>

#include <array>
#include <cstdint>

namespace coverflow {

constexpr int kFixedOne = 1024;

// floor(1024 sin(2 pi (16 i + 0.5) / 1024)) for i = 0 .. 64: sampled half a step off the grid, so
// entry 0 is 3 and entry 32 is -4.
constexpr std::array<int32_t, 65> SineTable = {
    3,    103,  202,  300,  394,  485,  571,  652,  726,  793,  853,  904,  947,   980,   1004,  1019,  1023,
    1018, 1003, 978,  944,  901,  849,  789,  721,  647,  566,  479,  388,  294,   196,   97,    -4,    -104,
    -203, -301, -395, -486, -572, -653, -727, -794, -854, -905, -948, -981, -1005, -1020, -1024, -1019, -1004,
    -979, -945, -902, -850, -790, -722, -648, -567, -480, -389, -295, -197, -98,   3,
};

// Linear interpolation in the table; any angle, negative ones too.
constexpr int32_t FixedSin(int32_t a)
{
    if (a < 0)
        a = int32_t(1024 - (-int64_t(a)) % 1024) % 1024; // the same as adding 1024 until not negative
    a &= 1023;
    const int i = a >> 4;
    const int32_t p = SineTable[size_t(i)];
    const int32_t q = SineTable[size_t(i) + 1];
    return p + ((a - 16 * i) * (q - p)) / 16;
}

constexpr int32_t FixedCos(int32_t a)
{
    return FixedSin(int32_t((int64_t(a) + 256) & 1023));
}

constexpr int32_t FixedMul(int32_t a, int32_t b)
{
    return int32_t((int64_t(a) * int64_t(b)) >> 10);
}

// n / d in fixed point. The caller makes sure d is not 0 (FixedDivOr gives a fallback instead).
constexpr int32_t FixedDiv(int64_t n, int64_t d)
{
    return int32_t(((n * (int64_t(1) << 20)) / d) >> 10);
}

// Each of red, green and blue: c1 weighted b / 256, c2 the rest; opaque.
constexpr QRgb BlendRgb(QRgb c1, QRgb c2, int b)
{
    const auto mix = [b](int x, int y) { return (x * b) / 256 + (y * (256 - b)) / 256; };
    return qRgba(mix(qRed(c1), qRed(c2)), mix(qGreen(c1), qGreen(c2)), mix(qBlue(c1), qBlue(c2)), 255);
}

} // namespace coverflow
