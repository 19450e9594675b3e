// SPDX-License-Identifier: MIT
// The portable C routine on the host, the reference the AVR routines are held
// to in the simulator: results known from the tables' own words, the host's
// branch-free form against the generic form over every class of x, and
// varnel_level64: exact below 2^32, within 3/256 dB above, never decreasing.
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

// The host builds the branch-free form, so that comparing the two forms
// compares two pieces of code.
TEST(LevelReference, HostBuildsTheBranchFreeForm) {
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(1, varnel_reference_branch_free);
#else
    EXPECT_EQ(0, varnel_reference_branch_free) << "a host that counts leading zeros in one instruction";
#endif
}

// Both forms give the same word for every class of x (the long tests take
// every x).
TEST(LevelReference, BothFormsAgreeOnEveryClassOfX) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    for (std::int32_t db0 : {1280, 20000, 65535}) {
        SCOPED_TRACE("db0 " + std::to_string(db0));
        const varnel_level_tables tables = level_tables_for(db0);
        varnel_test::FirstFaults differences(5);
        for (std::uint32_t x : xs) {
            const std::int16_t host = varnel_reference_level(x, &tables);
            const std::int16_t generic = varnel_reference_level_generic(x, &tables);
            if (host != generic)
                differences.add() << "x=" << x << " host form " << host << " generic form " << generic;
        }
        EXPECT_EQ(0u, differences.count());
    }
}

// 2560*log10(x/x0dB) for a 64-bit x, in long double.
long double exact_level64(std::uint64_t x, std::int32_t db0) {
    return 2560.0L * (std::log10(static_cast<long double>(x)) - 2.0L * std::log10(static_cast<long double>(db0)));
}

// What varnel_level64 gives, in both forms; a difference between them fails.
std::int16_t level64(std::uint64_t x, const varnel_level_tables& tables) {
    const std::int16_t host = varnel_reference_level64(x, &tables);
    EXPECT_EQ(varnel_reference_level64_generic(x, &tables), host) << "x=" << x;
    return host;
}

// Below 2^32 varnel_level64 is varnel_level, word for word.
TEST(Level64, EqualsTheLevelBelow2To32) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    for (std::int32_t db0 : {1280, 20000, 65535}) {
        SCOPED_TRACE("db0 " + std::to_string(db0));
        const varnel_level_tables tables = level_tables_for(db0);
        varnel_test::FirstFaults differences(5);
        for (std::uint32_t x : xs)
            if (level64(x, tables) != varnel_reference_level(x, &tables))
                differences.add() << "x=" << x;
        EXPECT_EQ(0u, differences.count());
    }
}

// x near every power of two from 2^31 to 2^63 and a dense log-uniform sweep of
// [2^32, 2^64): each level within 3/256 dB of the exact level (or +32767 where
// the exact level is within 3/256 dB of it or above), never lower than the
// level of a smaller x.
std::vector<std::uint64_t> wide_sweep() {
    std::vector<std::uint64_t> xs;
    for (int k = 31; k < 64; ++k) {
        const std::uint64_t p = std::uint64_t{1} << k;
        for (std::uint64_t d = 0; d < 64; ++d)
            for (std::uint64_t x : {p - 1 - d, p + d, p + (p >> 1) - d}) xs.push_back(x);
    }
    for (int k = 32; k < 64; ++k)
        for (int step = 0; step < 4096; ++step)
            xs.push_back(static_cast<std::uint64_t>(std::ldexp(1.0L + step / 4096.0L, k)));
    std::mt19937_64 rng(64);
    for (int n = 0; n < 100000; ++n) xs.push_back(rng() >> (rng() % 32));
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
}

TEST(Level64, WithinTheErrorBoundAndNeverDecreasing) {
    const std::vector<std::uint64_t> xs = wide_sweep();
    for (std::int32_t db0 : {1280, 3001, 20000, 46341, 65535}) {
        SCOPED_TRACE("db0 " + std::to_string(db0));
        const varnel_level_tables tables = level_tables_for(db0);
        varnel_test::FirstFaults failures(5);
        std::int16_t previous = INT16_MIN;
        std::uint64_t previous_x = 0;
        for (std::uint64_t x : xs) {
            const std::int16_t level = level64(x, tables);
            const long double exact = exact_level64(x, db0);
            const bool fits = level == INT16_MAX ? exact >= INT16_MAX - 3.0L : std::fabs(level - exact) <= 3.0L;
            if (!fits) failures.add() << "x=" << x << " level " << level << " exact " << exact;
            if (level < previous)
                failures.add() << "x=" << x << " level " << level << " below " << previous << " at x=" << previous_x;
            previous = level;
            previous_x = x;
        }
        EXPECT_EQ(0u, failures.count()) << "of " << xs.size() << " x";
        if (exact_level64(UINT64_MAX, db0) > INT16_MAX + 3.0L) {
            EXPECT_EQ(INT16_MAX, level64(UINT64_MAX, tables)) << "a level that does not fit is +32767";
        }
    }
}

// Where whole bytes are dropped the level steps by the byte-shift constant:
// at every byte boundary from 2^8 on, for every db0, the level of the
// boundary is not below that of the x just under it; and x = 0 is -32768.
TEST(Level64, NeverDecreasesAtAByteBoundaryForAnyDb0) {
    varnel_test::FirstFaults failures(5);
    for (std::int32_t db0 = 1280; db0 <= 65535; ++db0) {
        const varnel_level_tables tables = level_tables_for(db0);
        for (int k = 8; k < 64; k += 8) {
            const std::uint64_t p = std::uint64_t{1} << k;
            const std::int16_t below = varnel_reference_level64(p - 1, &tables);
            const std::int16_t at = varnel_reference_level64(p, &tables);
            if (at < below)
                failures.add() << "db0 " << db0 << " x=2^" << k << ": " << at << " after " << below;
        }
    }
    EXPECT_EQ(0u, failures.count());
    const varnel_level_tables tables = level_tables_for(1280);
    EXPECT_EQ(INT16_MIN, level64(0, tables));
}

// Over 2^24 <= y < 2^32, where varnel_level64 takes the level of y above
// 2^32, varnel_level never decreases: its result depends only on y >> 13, so
// each of the 2^19 - 2^11 runs is checked once, for db0 spread over the range.
TEST(Level64, LevelNeverDecreasesWhereTheTopByteIsFull) {
    for (std::int32_t db0 = 1280; db0 <= 65535; db0 += 2047) {
        const varnel_level_tables tables = level_tables_for(db0);
        std::int16_t previous = INT16_MIN;
        varnel_test::FirstFaults failures(5);
        for (std::uint32_t run = 1u << 11; run < 1u << 19; ++run) {
            const std::int16_t first = varnel_reference_level(run << 13, &tables);
            const std::int16_t last = varnel_reference_level(run << 13 | 0x1FFF, &tables);
            if (first != last || first < previous)
                failures.add() << "db0 " << db0 << " y=" << (run << 13) << ": " << first << "/" << last << " after "
                               << previous;
            previous = first;
        }
        EXPECT_EQ(0u, failures.count()) << "db0 " << db0;
    }
}

// The block level of doc/portable-c.md: tables for db0 = 32768 (0 dB at one full-scale
// sample squared), the sum of the squares of 1,024 16-bit samples, less
// 7706 = 2560*log10(1024): a full-scale square wave is 0 dBFS, half scale
// -6.02 dBFS, a full-scale sine -3.01 dBFS, each within 3/256 dB. Such sums
// pass 2^32 from four full-scale samples on.
TEST(Level64, DbfsOfABlockOf16BitSamples) {
    const varnel_level_tables tables = level_tables_for(32768);
    const struct {
        const char* reason;
        double amplitude; // of the samples, relative to 32768
        bool sine;
        double dbfs;
    } cases[] = {
        {"full-scale square wave", 1.0, false, 0.0},
        {"half-scale square wave", 0.5, false, -6.0206},
        {"full-scale sine", 32767.0 / 32768.0, true, -3.0103},
        {"sine at -40 dB", 0.01, true, -43.0103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::uint64_t sum = 0;
        double exact_sum = 0;
        for (int i = 0; i < 1024; ++i) {
            const double v =
                c.sine ? c.amplitude * 32768.0 * std::sin(2 * 3.14159265358979 * i / 64) : -c.amplitude * 32768.0;
            const auto s = static_cast<std::int32_t>(std::lround(v));
            sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(s) * s);
            exact_sum += static_cast<double>(s) * s;
        }
        const int dbfs = varnel_reference_level64(sum, &tables) - 7706;
        EXPECT_NEAR(2560.0 * std::log10(exact_sum / (1024.0 * 32768.0 * 32768.0)), dbfs, 3.0);
        EXPECT_NEAR(c.dbfs * 256.0, dbfs, 6.0);
    }
}

} // namespace
} // namespace varnel
