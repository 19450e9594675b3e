// SPDX-License-Identifier: MIT
#include "level_arith.hpp"

#include <cmath>

// Every word and figure of the file is the value IEEE double arithmetic gives for
// the operations in the order written. -ffast-math (and -Ofast) reorders and
// contracts them, which flips the sign of a zero level in the comment and can
// round a word the other way, so such a build is refused.
#ifdef __FAST_MATH__
#error "level arithmetic needs exact IEEE double semantics: build without -ffast-math or -Ofast"
#endif

namespace varnel {

namespace {
constexpr double kTenTimes256 = 2560.0; // 10 * log10 gives dB, 256 gives fx 8.8
constexpr std::int32_t kLowestWord = -32768;
} // namespace

double reference_x0db(std::int32_t db0) {
    return static_cast<double>(db0) * static_cast<double>(db0);
}

double dbmax_squared(std::int32_t dbmax) {
    return static_cast<double>(dbmax) * static_cast<double>(dbmax);
}

double level_fx88(double t, double scale, double x0dB) {
    // The order (divide, scale, log, *10, *256) is kept so that every platform
    // with IEEE doubles arrives at the same last bits, and so the same words.
    return std::log10((t / x0dB) * scale) * 10.0 * 256.0;
}

std::int32_t round_half_up(double v) {
    // floor/ceil rather than std::round: std::round sends -100.5 to -101,
    // while the tables need halves to go up for negative levels as well.
    const double f = std::floor(v);
    const double r = (v - f >= 0.5) ? std::ceil(v) : f;
    return static_cast<std::int32_t>(r);
}

std::int32_t section_entry(const LookupSection& section, int i, double x0dB) {
    const double y0 = level_fx88(i, section.scale, x0dB);
    const double y1 = level_fx88(i + 1, section.scale, x0dB);
    const double ym = level_fx88(i + 0.5, section.scale, x0dB);
    // The logarithm is concave, so the chord from y0 to y1 lies below the curve.
    // Raising the start word by the sag at mid-step (ym above the chord's middle)
    // makes a straight line between neighbouring words meet the curve mid-step.
    const double v = (y0 - (y1 + y0) * 0.5) + ym;
    const std::int32_t w = round_half_up(v);
    // A word must fit the assembler's signed 16-bit .dw; levels below are clamped.
    return w < kLowestWord ? kLowestWord : w;
}

std::int32_t byte_offset_fx88(int k, double x0dB) {
    const double n = std::ldexp(1.0, 8 * k);
    const double x = (std::log10(n / x0dB) - std::log10(1.0 / x0dB)) * kTenTimes256;
    return round_half_up(x);
}

CommentLevels comment_levels(std::int32_t db0, std::int32_t dbmax) {
    const double d0 = static_cast<double>(db0);
    return {20.0 * std::log10(static_cast<double>(dbmax) / d0), 20.0 * std::log10(1.0 / d0)};
}

} // namespace varnel
