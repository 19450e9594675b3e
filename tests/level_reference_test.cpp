// SPDX-License-Identifier: MIT
// The portable C routine on the host, the reference the AVR routines are held
// to in the simulator: results known from the tables' own words.
#include "level_tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {
namespace {

// Results that follow from the words of the tables file for db0 = 1280 (first
// words of the sections -15907, -13595, -11604; byte-shift constants 6165,
// 12330, 18495): at the start of a step the fraction is 0 and the word itself
// comes back, shifted by whole bytes.
TEST(LevelReference, KnownResultsFor1280) {
    const varnel_level_tables tables = level_tables_for(1280);
    struct Case {
        std::int16_t level;
        std::uint32_t x;
        const char* reason;
    };
    const Case cases[] = {
        {-32768, 0, "x = 0 has no level"},
        {-15907, 1, "first word of section 1"},
        {-13595, 8, "first word of section 2, not the last of section 1"},
        {-11604, 48, "first word of section 3"},
        {-15907 + 6165, 256, "one byte dropped"},
        {-15907 + 12330, 65536, "two bytes dropped"},
        {-15907 + 18495, 16777216, "three bytes dropped"},
        {-13595 + 18495, 8u << 24, "section 2 three bytes up"},
        {-9744 + 18495 - 1, 0xFFFFFFFFu, "last step of section 3, fraction 255/256 below the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.level, varnel_reference_level(c.x, &tables)) << "x=" << c.x;
    }
}

// Points inside a step, worked out by hand from the words of the tables file
// for db0 = 1280: level = w0 + floor(d * t / 256) + the byte-shift constant,
// with w0 the word of the step, d its difference to the next word and t the
// position within the step in 1/256. A wrong fraction t changes every row.
TEST(LevelReference, InsideAStepFor1280) {
    const varnel_level_tables tables = level_tables_for(1280);
    struct Case {
        std::int16_t level;
        std::uint32_t x;
        const char* reason;
    };
    const Case cases[] = {
        // 0x110: 1 + 1/16, half of the first step of section 1 (w0 -15907, w1 -15776, d 131), one byte
        // dropped: -15907 + floor(131 * 128 / 256) + 6165.
        {-15907 + 65 + 6165, 0x110, "section 1, step 0, t = 128"},
        // 0x1F0: 1.9375, step 7 (w0 -15209, w1 -15138, d 71), t = 128: -15209 + 35 + 6165.
        {-15209 + 35 + 6165, 0x1F0, "section 1, step 7, t = 128"},
        // 0x1FF: 1.99609375, step 7, t = 248: -15209 + floor(71 * 248 / 256) + 6165.
        {-15209 + 68 + 6165, 0x1FF, "section 1, step 7, t = 248"},
        // 0xC40: 12.25, section 2 step 4 (w0 -13145, w1 -13056, d 89), t = 64: -13145 + 22 + 6165.
        {-13145 + 22 + 6165, 0xC40, "section 2, step 4, t = 64"},
        // 0xCC000: 12.75 with two bytes dropped, t = 192: -13145 + floor(89 * 192 / 256) + 12330.
        {-13145 + 66 + 12330, 0xCC000, "section 2, step 4, t = 192, two bytes dropped"},
        // 0x3280: 50.5, section 3 step 0 (w0 -11604, w1 -11515, d 89), t = (2.5 / 4) * 256 = 160:
        // -11604 + floor(89 * 160 / 256) + 6165.
        {-11604 + 55 + 6165, 0x3280, "section 3, step 0, t = 160"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.level, varnel_reference_level(c.x, &tables)) << "x=" << c.x;
    }
}

} // namespace
} // namespace varnel
