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

} // namespace
} // namespace varnel
