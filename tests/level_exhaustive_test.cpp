// SPDX-License-Identifier: MIT
// Every one of the 2^32 x, for three tables: the host's branch-free form of
// the portable routine returns the generic form's word (the form AVR,
// Cortex-M0 and 8-bit cores build). Built with VARNEL_LONG_TESTS only; the
// range is split over threads.
#include "level_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace varnel {
namespace {

// The first x of a chunk where the forms differ, or none.
struct Difference {
    bool found = false;
    std::uint32_t x = 0;
    std::int16_t host = 0, generic = 0;
    std::uint64_t count = 0;
};

Difference compare_range(const varnel_level_tables& tables, std::uint64_t first, std::uint64_t end) {
    Difference d;
    for (std::uint64_t x64 = first; x64 < end; ++x64) {
        const auto x = static_cast<std::uint32_t>(x64);
        const std::int16_t host = varnel_reference_level(x, &tables);
        const std::int16_t generic = varnel_reference_level_generic(x, &tables);
        if (host == generic) continue;
        if (!d.found) d = {true, x, host, generic, 0};
        ++d.count;
    }
    return d;
}

TEST(LevelExhaustive, BothFormsAgreeForEveryX) {
    ASSERT_EQ(1, varnel_reference_branch_free) << "the host builds the generic form only: nothing to compare";
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    for (std::int32_t db0 : {1280, 20000, 65535}) {
        SCOPED_TRACE("db0 " + std::to_string(db0));
        const varnel_level_tables tables = level_tables_for(db0);
        // Chunks handed out in turn, so that a slow thread does not hold up the rest.
        constexpr std::uint64_t kChunk = std::uint64_t{1} << 24;
        std::atomic<std::uint64_t> next{0};
        std::vector<Difference> found(threads);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (std::uint64_t first; (first = next.fetch_add(kChunk)) < kAll;) {
                    const Difference d = compare_range(tables, first, first + kChunk);
                    const std::uint64_t count = found[t].count + d.count;
                    if (d.found && (!found[t].found || d.x < found[t].x)) found[t] = d;
                    found[t].count = count;
                }
            });
        for (std::thread& t : pool) t.join();
        std::uint64_t count = 0;
        for (const Difference& d : found) {
            count += d.count;
            if (d.found) ADD_FAILURE() << "x=" << d.x << " host form " << d.host << " generic form " << d.generic;
        }
        EXPECT_EQ(0u, count) << "x where the forms differ";
    }
}

} // namespace
} // namespace varnel
