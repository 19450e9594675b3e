// SPDX-License-Identifier: MIT
// Over every x from 0 to 2^32 - 1, for three table sets: the reference level
// never falls as x grows, which varnel_x_of_level relies on; and for every one
// of the 65,536 levels varnel_x_of_level returns the first x of the sweep that
// reaches it (2^32 - 1 when none does). Minutes of CPU: built only with
// VARNEL_LONG_TESTS, and run on several threads.
#include "level_tables.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace varnel {
namespace {

constexpr std::uint64_t kChunks = 1024; // pieces of the 2^32 x that the threads take in turn

// Where the level rises or falls from one x to the next, within one chunk.
struct Step {
    std::uint32_t x;            // the level changes between x - 1 and x
    std::int16_t before, after; // the levels of x - 1 and x
};

std::vector<Step> steps_in_chunk(const varnel_level_tables& tables, std::uint64_t chunk) {
    const std::uint64_t first = chunk << 22, end = (chunk + 1) << 22;
    std::vector<Step> steps;
    std::int16_t before = first == 0 ? INT16_MIN : varnel_reference_level(static_cast<std::uint32_t>(first - 1), &tables);
    for (std::uint64_t x = first; x < end; ++x) {
        const std::int16_t level = varnel_reference_level(static_cast<std::uint32_t>(x), &tables);
        if (level != before) steps.push_back({static_cast<std::uint32_t>(x), before, level});
        before = level;
    }
    return steps;
}

class LevelOrder : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(LevelOrder, NeverFallsAndEachThresholdIsTheFirstXOfItsLevel) {
    static_assert(kChunks << 22 == std::uint64_t{1} << 32, "the chunks cover every 32-bit x");
    const varnel_level_tables tables = level_tables_for(GetParam());
    std::vector<std::vector<Step>> chunks(kChunks);
    std::atomic<std::uint64_t> next{0};
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::uint64_t c; (c = next.fetch_add(1)) < kChunks;) chunks[c] = steps_in_chunk(tables, c);
        });
    for (std::thread& t : pool) t.join();

    // first[level + 32768]: the first x whose level is at least level; x = 0
    // has the lowest, and a level no x reaches keeps 2^32 - 1.
    std::vector<std::uint32_t> first(65536, 0xFFFFFFFFu);
    first[0] = 0;
    varnel_test::FirstFaults falls;
    std::size_t rises = 0;
    for (const std::vector<Step>& steps : chunks)
        for (const Step& s : steps) {
            if (s.after < s.before) {
                falls.add() << "the level falls from " << s.before << " to " << s.after << " at x=" << s.x;
                continue;
            }
            ++rises;
            for (std::int32_t level = s.before + 1; level <= s.after; ++level)
                if (first[level + 32768] == 0xFFFFFFFFu) first[level + 32768] = s.x;
        }
    EXPECT_EQ(0u, falls.count()) << "of " << falls.count() + rises << " changes";

    varnel_test::FirstFaults wrong;
    for (std::int32_t level = INT16_MIN; level <= INT16_MAX; ++level) {
        const std::uint32_t x = varnel_reference_x_of_level(static_cast<std::int16_t>(level), &tables);
        if (x != first[level + 32768])
            wrong.add() << "level " << level << ": x=" << x << ", first x of the sweep " << first[level + 32768];
    }
    EXPECT_EQ(0u, wrong.count()) << "of 65536 levels";
}

INSTANTIATE_TEST_SUITE_P(Db0, LevelOrder, ::testing::Values(1280, 20000, 65535),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) { return std::to_string(p.param); });

} // namespace
} // namespace varnel
