// SPDX-License-Identifier: MIT
// Reading a level parameter: what "%d" would read, with no wrap-around.
#include "level_argument.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Runs one table of texts through read_level_argument and checks how each is classed, and the
// number read where there is one. A text with no leading decimal number is unreadable; one whose
// number lies outside 1280 to 65535 is out of range.
TEST(ReadLevelArgument, Outcomes) {
    struct Case {
        const char* text;
        LevelOutcome outcome;
        // Compared only in rows whose outcome is V; the 0 in the other rows is a filler.
        std::int32_t value;
        const char* reason;
    };
    const LevelOutcome V = LevelOutcome::value, U = LevelOutcome::unreadable,
                       R = LevelOutcome::out_of_range;
    // "0x500" stops at the x with 0 already read, so it is out of range, not unreadable. "\xff"
    // "1280" stays two literals because a hex escape takes every hex digit after it.
    const Case cases[] = {
        {"1280", V, 1280, "lower bound"},
        {"65535", V, 65535, "upper bound"},
        {"1279", R, 0, "just below"},
        {"65536", R, 0, "just above"},
        {"-1280", R, 0, "a negative number is read, then out of range"},
        {"+1280", V, 1280, "a plus sign is taken"},
        {" \t\n\v\f\r+1280", V, 1280, "all six white-space kinds are skipped"},
        {"1280xyz", V, 1280, "trailing text is ignored"},
        {"1280.9", V, 1280, "a fraction is ignored"},
        {"0x500", R, 0, "base is ten: reads 0"},
        {"00001280", V, 1280, "leading zeros"},
        {"-0", R, 0, "minus zero is zero"},
        {"", U, 0, "empty"},
        {"   ", U, 0, "blanks only"},
        {"+", U, 0, "lone sign"},
        {"-", U, 0, "lone sign"},
        {"+-1280", U, 0, "only one sign"},
        {"+ 1280", U, 0, "no blank after the sign"},
        {"abc", U, 0, "a word"},
        {"\xff" "1280", U, 0, "a high byte is no white space"},
        {"4294968576", R, 0, "2^32 + 1280 would wrap to 1280 in 32 bits"},
        {"-4294966016", R, 0, "-(2^32) + 1280 would wrap to 1280 in 32 bits"},
        {"18446744073709552896", R, 0, "2^64 + 1280 would wrap to 1280 in 64 bits"},
        {"99999999999999999999999999999999999999", R, 0, "a very long digit string"},
        {"2147483648", R, 0, "just past a 32-bit int"},
    };
    for (const Case& c : cases) {
        // EXPECT failures do not stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(c.reason);
        const LevelArgument got = read_level_argument(c.text);
        // The casts make a failure print both outcomes as integers.
        EXPECT_EQ(static_cast<int>(c.outcome), static_cast<int>(got.outcome)) << '"' << c.text << '"';
        if (c.outcome == V) {
            EXPECT_EQ(c.value, got.value) << '"' << c.text << '"';
        }
    }
}

} // namespace
} // namespace varnel
