// SPDX-License-Identifier: MIT
// The threshold and amplitude functions on the host: varnel_x_of_level splits
// the levels at its answer for every one of the 65,536 levels,
// varnel_level_of_amplitude is
// the level of the square for every amplitude, for three table sets through
// the reference; and the public functions of c/varnel_level.c, linked with a
// tables file the tool wrote at build time, return the reference's results.
// That the level never falls as x grows, which the threshold relies on, is
// proven over every x in level_order_test.cpp.
#include "level_tables.hpp"
#include "varnel.h"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace varnel {
namespace {

constexpr std::uint32_t kLastX = 0xFFFFFFFFu;

class ThresholdAndAmplitudeForDb0 : public ::testing::TestWithParam<std::int32_t> {};

// With the level never falling, these two facts about the answer X give the
// equivalence for every x: x >= X reaches level (X does), x < X does not
// (X - 1 does not). When nothing reaches level, X is 2^32 - 1 and 2^32 - 2
// stays below it.
TEST_P(ThresholdAndAmplitudeForDb0, ThresholdSplitsTheXForEveryLevel) {
    const varnel_level_tables tables = level_tables_for(GetParam());
    varnel_test::FirstFaults wrong;
    std::size_t unreached = 0;
    for (std::int32_t level = INT16_MIN; level <= INT16_MAX; ++level) {
        const std::uint32_t x = varnel_reference_x_of_level(static_cast<std::int16_t>(level), &tables);
        const bool reaches = varnel_reference_level(x, &tables) >= level;
        const bool below = x == 0 || varnel_reference_level(x - 1, &tables) < level;
        if (!reaches) ++unreached;
        if (below && (reaches || x == kLastX)) continue;
        wrong.add() << "level " << level << ": x=" << x << (reaches ? "" : " does not reach it")
                    << (below ? "" : ", x - 1 reaches it");
    }
    EXPECT_EQ(0u, wrong.count()) << "of 65536 levels";
    // Levels above that of 2^32 - 1 are reached by no x; there are such levels for every db0.
    EXPECT_GT(unreached, 0u);
    EXPECT_EQ(static_cast<std::size_t>(INT16_MAX - varnel_reference_level(kLastX, &tables)), unreached);
}

// The level of an amplitude is the level of its square, bit for bit, and so
// within the routine's bound of 3/256 dB of 20*log10(a/db0).
TEST_P(ThresholdAndAmplitudeForDb0, AmplitudeGivesTheLevelOfItsSquareForEveryA) {
    const std::int32_t db0 = GetParam();
    const varnel_level_tables tables = level_tables_for(db0);
    varnel_test::FirstFaults wrong;
    double low = 0, high = 0;
    for (std::uint32_t a = 0; a <= 0xFFFFu; ++a) {
        const std::int16_t level = varnel_reference_level_of_amplitude(static_cast<std::uint16_t>(a), &tables);
        if (level != varnel_reference_level(a * a, &tables))
            wrong.add() << "a=" << a << ": " << level << ", the level of a*a is "
                        << varnel_reference_level(a * a, &tables);
        if (a == 0) continue;
        const double error = level - 5120.0 * std::log10(static_cast<double>(a) / db0);
        low = std::min(low, error);
        high = std::max(high, error);
    }
    EXPECT_EQ(0u, wrong.count()) << "of 65536 amplitudes";
    EXPECT_EQ(INT16_MIN, varnel_reference_level_of_amplitude(0, &tables)) << "a = 0 has no level";
    EXPECT_GE(low, -3.0);
    EXPECT_LE(high, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Db0, ThresholdAndAmplitudeForDb0, ::testing::Values(1280, 20000, 65535),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) { return std::to_string(p.param); });

// Thresholds that follow from the words of the tables file for db0 = 1280
// (first word of section 1 -15907, byte-shift constant 6165; the level of
// 2^32 - 1 is 8750) and from x = 0 having the lowest level.
TEST(ThresholdAndAmplitude, KnownThresholdsFor1280) {
    const varnel_level_tables tables = level_tables_for(1280);
    struct Case {
        std::uint32_t x;
        std::int16_t level;
        const char* reason;
    };
    const Case cases[] = {
        {0, INT16_MIN, "every x reaches the lowest level, x = 0 included"},
        {1, INT16_MIN + 1, "only x = 0 lies below any other level"},
        {1, -15907, "x = 1 has the first word of section 1"},
        {2, -15906, "x = 1 lies one below it, x = 2 some 3 dB above"},
        {256, -15907 + 6165, "x = 256 has that word one byte up, x = 255 is 0.017 dB below"},
        {kLastX, 8751, "no x reaches a level above that of 2^32 - 1"},
        {kLastX, INT16_MAX, "no x reaches the highest level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.x, varnel_reference_x_of_level(c.level, &tables)) << "level " << c.level;
    }
}

// The functions firmware calls, built from c/varnel_level.c with the tables
// file of `varnel --format=c 1280 65535`, give the reference's results.
TEST(ThresholdAndAmplitude, LinkedFunctionsGiveTheReference) {
    const varnel_level_tables tables = level_tables_for(1280);
    varnel_test::FirstFaults wrong;
    for (std::int32_t level = INT16_MIN; level <= INT16_MAX; ++level) {
        const auto l = static_cast<std::int16_t>(level);
        if (varnel_x_of_level(l) != varnel_reference_x_of_level(l, &tables))
            wrong.add() << "level " << level << ": x=" << varnel_x_of_level(l) << ", reference "
                        << varnel_reference_x_of_level(l, &tables);
    }
    for (std::uint32_t a = 0; a <= 0xFFFFu; ++a) {
        const auto a16 = static_cast<std::uint16_t>(a);
        if (varnel_level_of_amplitude(a16) != varnel_reference_level(a * a, &tables))
            wrong.add() << "a=" << a << ": " << varnel_level_of_amplitude(a16) << ", reference "
                        << varnel_reference_level(a * a, &tables);
    }
    EXPECT_EQ(0u, wrong.count()) << "of 65536 levels and 65536 amplitudes";
}

// Off AVR the fast form's name is the C routine itself: the same word as the
// reference, for every x below 2^16 and for x in steps across the rest.
TEST(ThresholdAndAmplitude, LinkedFastFormNameGivesTheReference) {
    const varnel_level_tables tables = level_tables_for(1280);
    varnel_test::FirstFaults wrong;
    for (std::uint64_t x = 0; x <= 0xFFFFFFFFu; x += x < 0x10000 ? 1 : 65521) {
        const auto x32 = static_cast<std::uint32_t>(x);
        if (varnel_level_fast(x32) != varnel_reference_level(x32, &tables))
            wrong.add() << "x=" << x << ": " << varnel_level_fast(x32) << ", reference "
                        << varnel_reference_level(x32, &tables);
    }
    EXPECT_EQ(0u, wrong.count());
}

} // namespace
} // namespace varnel
