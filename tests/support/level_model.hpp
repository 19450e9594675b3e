// A plain C++ model of avr/varnel_level.inc, step for step and bit for bit:
// the simulator tests hold the AVR routine to it, and the sweep benchmark runs
// it over every 32-bit x.
#ifndef VARNEL_TESTS_SUPPORT_LEVEL_MODEL_HPP
#define VARNEL_TESTS_SUPPORT_LEVEL_MODEL_HPP

#include "level_arith.hpp"

#include <cmath>
#include <cstdint>

namespace varnel_test {

// The words and byte-shift constants of one include file.
struct LevelTables {
    std::int16_t part[3][57]; // Tvarnelp1..3, word k at part[n][k]
    std::int16_t byc[4];      // 0, VARNEL_byc1, VARNEL_byc2, VARNEL_byc3
};

inline LevelTables tables_for(std::int32_t db0) {
    LevelTables t{};
    const double x0dB = varnel::reference_x0db(db0);
    for (int n = 0; n < 3; ++n) {
        const varnel::LookupSection& s = varnel::kLookupSections[n];
        for (int i = s.first_index; i <= s.last_index; ++i)
            t.part[n][i - s.first_index] = static_cast<std::int16_t>(varnel::section_entry(s, i, x0dB));
    }
    for (int k = 1; k <= 3; ++k) t.byc[k] = static_cast<std::int16_t>(varnel::byte_offset_fx88(k, x0dB));
    return t;
}

// What varnel_level returns in r25:r24 for x in r25:r24:r23:r22.
inline std::int16_t level_model(std::uint32_t x, const LevelTables& t) {
    if (x == 0) return INT16_MIN;
    // m.fg: the leading nonzero byte and the two after it; k bytes dropped.
    std::uint32_t mfg;
    int k;
    if (x >> 24) {
        mfg = x >> 8, k = 3;
    } else if (x >> 16) {
        mfg = x, k = 2;
    } else if (x >> 8) {
        mfg = x << 8, k = 1;
    } else {
        mfg = x << 16, k = 0;
    }
    const unsigned m = mfg >> 16;
    int part, index;
    unsigned step_fraction; // t, in 1/256 of the section's step
    if (m >= 48) {
        part = 2, index = static_cast<int>(m >> 2) - 12, step_fraction = (mfg >> 10) & 0xFF;
    } else if (m >= 8) {
        part = 1, index = static_cast<int>(m) - 8, step_fraction = (mfg >> 8) & 0xFF;
    } else {
        const std::uint32_t scaled = mfg << 3;
        part = 0, index = static_cast<int>(scaled >> 16) - 8, step_fraction = (scaled >> 8) & 0xFF;
    }
    const auto w0 = static_cast<std::uint16_t>(t.part[part][index]);
    const auto w1 = static_cast<std::uint16_t>(t.part[part][index + 1]);
    const unsigned d = (w1 - w0) & 0xFF; // the routine reads only w1's low byte
    const unsigned sum = w0 + ((d * step_fraction) >> 8) + static_cast<std::uint16_t>(t.byc[k]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

// The exact level of x in 1/256 dB relative to x0dB = db0^2.
inline double exact_level(std::uint32_t x, std::int32_t db0) {
    return 2560.0 * std::log10(static_cast<double>(x) / varnel::reference_x0db(db0));
}

} // namespace varnel_test

#endif
