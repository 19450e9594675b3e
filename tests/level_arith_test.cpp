// SPDX-License-Identifier: MIT
// Level arithmetic against facts worked out by hand and against an independent
// long-double evaluation of the table words.
#include "level_arith.hpp"
#include "support/include_text.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace varnel {
namespace {

TEST(RoundHalfUp, HalvesGoTowardPlusInfinity) {
    struct Case {
        double v;
        std::int32_t expected;
        const char* reason;
    };
    const Case cases[] = {
        {-15906.5, -15906, "a negative half goes up, not away from zero"},
        {-100.5, -100, "std::round would give -101"},
        {100.5, 101, "a positive half goes up"},
        {-0.5, 0, "minus one half rounds to zero"},
        {0.5, 1, "one half rounds to one"},
        {-0.5000001, -1, "just below a negative half rounds down"},
        {0.4999999, 0, "just below a positive half rounds down"},
        {-15907.4999, -15907, "a fraction below one half drops"},
        {-2.0, -2, "whole numbers stay"},
        {7.0, 7, "whole numbers stay"},
        {-32768.6, -32769, "values below the clamp still round plainly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.expected, round_half_up(c.v)) << "v=" << c.v;
    }
}

TEST(ByteOffset, SameConstantsForEveryDb0) {
    for (std::int32_t db0 : {1280, 1281, 2048, 4096, 40000, 65534, 65535}) {
        SCOPED_TRACE("db0=" + std::to_string(db0));
        const double x0dB = reference_x0db(db0);
        EXPECT_EQ(6165, byte_offset_fx88(1, x0dB));
        EXPECT_EQ(12330, byte_offset_fx88(2, x0dB));
        EXPECT_EQ(18495, byte_offset_fx88(3, x0dB));
    }
}

TEST(SectionEntry, SectionEndsForTheExtremeDb0) {
    struct Case {
        std::int32_t db0;
        int section; // 0-based row of kLookupSections
        std::int32_t first, last;
    };
    const Case cases[] = {
        {1280, 0, -15907, -13597}, {1280, 1, -13595, -11605}, {1280, 2, -11604, -9744},
        {65535, 0, -24658, -22348}, {65535, 1, -22347, -20356}, {65535, 2, -20355, -18495},
    };
    for (const Case& c : cases) {
        const LookupSection& s = kLookupSections[c.section];
        SCOPED_TRACE(std::string(s.label) + " db0=" + std::to_string(c.db0));
        const double x0dB = reference_x0db(c.db0);
        EXPECT_EQ(c.first, section_entry(s, s.first_index, x0dB));
        EXPECT_EQ(c.last, section_entry(s, s.last_index, x0dB));
    }
}

TEST(SectionEntry, FirstRowOfSectionOneForDb0_1280) {
    const std::int32_t expected[8] = {-15907, -15776, -15660, -15554, -15457, -15368, -15286, -15209};
    const LookupSection& s = kLookupSections[0];
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(expected[k], section_entry(s, s.first_index + k, reference_x0db(1280))) << "k=" << k;
    }
}

TEST(SectionEntry, ClampsBelowTheLowestWord) {
    const LookupSection& s = kLookupSections[0];
    // x0dB = 1e14 puts x = 1 at -140 dB = -35840 in fx 8.8, below a 16-bit word.
    EXPECT_EQ(-32768, section_entry(s, s.first_index, 1e14));
    // x0dB = 1e12 puts it at -120 dB = -30720 plus the sag: no clamp there.
    const std::int32_t unclamped = section_entry(s, s.first_index, 1e12);
    EXPECT_GT(unclamped, -30720);
    EXPECT_LT(unclamped, -30500);
}

TEST(SectionLayout, RangesAndWordCounts) {
    // Word counts and x ranges are facts of the file format.
    const int words[3] = {57, 41, 53};
    for (int n = 0; n < 3; ++n) {
        const LookupSection& s = kLookupSections[n];
        SCOPED_TRACE(s.label);
        EXPECT_EQ(words[n], s.last_index - s.first_index + 1);
        EXPECT_EQ(s.x_first, s.first_index * s.scale);
        EXPECT_EQ(s.x_last, s.last_index * s.scale);
    }
}

// The sections against the reviewed avra file for 1280/65535
// (tests/golden/): each section's comment line gives its x range and step, its
// label starts as many words as it has, and VARNEL_sc1m and VARNEL_sc2m are
// the x where sections 2 and 3 start.
TEST(SectionLayout, AsTheGoldenFileHasThem) {
    const std::string golden = varnel_test::file_bytes(std::string(VARNEL_GOLDEN_DIR) + "/1280-65535-avra.txt");
    ASSERT_FALSE(golden.empty());
    const varnel_test::IncludeNumbers numbers = varnel_test::read_numbers(golden);
    int x_first[3] = {}, x_last[3] = {};
    for (int n = 0; n < 3; ++n) {
        const LookupSection& s = kLookupSections[n];
        SCOPED_TRACE(s.label);
        const std::string comment = ";lookup part " + std::to_string(n + 1) + ": x=<";
        const std::size_t at = golden.find(comment);
        ASSERT_NE(std::string::npos, at);
        double step = 0;
        ASSERT_EQ(3, std::sscanf(golden.c_str() + at + comment.size(), "%d,%d>, step=%lf", &x_first[n], &x_last[n],
                                 &step));
        EXPECT_EQ(n + 1, s.number);
        EXPECT_EQ(x_first[n], s.x_first);
        EXPECT_EQ(x_last[n], s.x_last);
        EXPECT_EQ(step, s.scale);
        EXPECT_NE(std::string::npos, golden.find("\n" + std::string(s.label) + ":\t.dw\t"));
        EXPECT_EQ(numbers.words[n].size(), static_cast<std::size_t>(s.last_index - s.first_index + 1));
    }
    EXPECT_EQ(numbers.constants.at("VARNEL_sc1m"), kSection1Max);
    EXPECT_EQ(numbers.constants.at("VARNEL_sc2m"), kSection2Max);
    EXPECT_EQ(numbers.constants.at("VARNEL_sc1m"), x_first[1]);
    EXPECT_EQ(numbers.constants.at("VARNEL_sc2m"), x_first[2]);
}

// The same words worked out in long double, straight from the definition of the
// level: y(x) = 2560 log10(x / x0dB), word = y(x) + y(x + step/2) - (y(x) + y(x + step))/2.
// The words must agree for every db0, and no value may come near a rounding half,
// which is what makes the file the same on every platform with IEEE doubles.
TEST(SectionEntry, AgreesWithLongDoubleForEveryDb0) {
    long double closest = 1.0L;
    varnel_test::FirstFaults mismatches(5);
    for (std::int32_t db0 = 1280; db0 <= 65535; ++db0) {
        const long double x0 = static_cast<long double>(db0) * db0;
        const double x0dB = reference_x0db(db0);
        for (const LookupSection& s : kLookupSections) {
            for (int i = s.first_index; i <= s.last_index; ++i) {
                const long double x = i * static_cast<long double>(s.scale);
                const long double h = s.scale;
                const long double y0 = 2560.0L * std::log10(x / x0);
                const long double y1 = 2560.0L * std::log10((x + h) / x0);
                const long double ym = 2560.0L * std::log10((x + h / 2) / x0);
                const long double v = y0 + ym - (y0 + y1) / 2;
                const long double frac = v - std::floor(v);
                const long double from_half = std::fabs(frac - 0.5L);
                if (from_half < closest) closest = from_half;
                const auto expected = static_cast<std::int32_t>(std::floor(v + 0.5L));
                if (expected != section_entry(s, i, x0dB)) {
                    mismatches.add() << s.label << " i=" << i << " db0=" << db0 << " expected "
                                     << expected << " got " << section_entry(s, i, x0dB);
                }
            }
        }
    }
    EXPECT_EQ(0u, mismatches.count());
    EXPECT_GT(closest, 1e-8L);
}

TEST(CommentLevels, PrintedFiguresKeepTheirSign) {
    struct Case {
        std::int32_t db0, dbmax;
        const char* high;
        const char* low;
    };
    const Case cases[] = {
        {1280, 65535, "+34.19", "-62.14"},
        {65535, 65535, "+0.00", "-96.33"},
        {65535, 1280, "-34.19", "-96.33"},
        {65535, 65534, "-0.00", "-96.33"}, // a small negative figure keeps its minus
        {1280, 1280, "+0.00", "-62.14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.db0) + "/" + std::to_string(c.dbmax));
        const CommentLevels levels = comment_levels(c.db0, c.dbmax);
        char high[32], low[32];
        std::snprintf(high, sizeof high, "%+.2f", levels.high);
        std::snprintf(low, sizeof low, "%+.2f", levels.low);
        EXPECT_STREQ(c.high, high);
        EXPECT_STREQ(c.low, low);
    }
}

TEST(Squares, ExactUpToTheLargestParameter) {
    EXPECT_EQ(4294836225.0, dbmax_squared(65535));
    EXPECT_EQ(1638400.0, reference_x0db(1280));
    EXPECT_EQ(4294836225.0, reference_x0db(65535));
}

} // namespace
} // namespace varnel
