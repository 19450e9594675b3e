// SPDX-License-Identifier: MIT
// Conversions per second on the host: varnel_level from c/varnel_level.c,
// linked with the tables file that `varnel --format=c 1280 65535` writes
// (the form this compiler selects: branch-free where counting leading zeros
// is one instruction), beside 2560*log10f(x/x0dB) from the C library (and
// log10 in double), and the generic form of the same routine, which small
// cores build (with tables given at run time). The same x for each: a fixed
// pseudo-random spread over the whole 32-bit range, log-uniform, as levels
// of real signals are, in random order and again sorted (slowly changing
// levels: branches predicted). The ways take turns in every round, so that
// a busy machine slows them alike; each figure is the best of its rounds.
// Ends with the ratios of varnel_level's rates to log10f's.
//
//   host_level_speed [rounds]     (default 7)
#include "level_tables.hpp"
#include "varnel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kX0dB = 1280.0 * 1280.0;

std::vector<std::uint32_t> spread_of_x(std::size_t count) {
    std::mt19937 rng(2560);
    std::vector<std::uint32_t> xs(count);
    for (std::uint32_t& x : xs) {
        x = static_cast<std::uint32_t>(rng()) >> (rng() % 32);
        if (x == 0) x = 1;
    }
    return xs;
}

volatile long long g_sink; // keeps the results from being optimised away

// Conversions per second of one pass of level over xs.
template <typename Level>
double rate(const std::vector<std::uint32_t>& xs, Level level) {
    long long sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::uint32_t x : xs) sum += level(x);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_sink = sum;
    return s > 0 ? xs.size() / s : 0;
}

struct Way {
    std::string name;
    std::function<double(const std::vector<std::uint32_t>&)> pass;
    double random = 0, sorted = 0; // best rates, conversions per second
};

template <typename Level>
Way way(const char* name, Level level) {
    return {name, [level](const std::vector<std::uint32_t>& xs) { return rate(xs, level); }};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::vector<std::uint32_t> xs = spread_of_x(1 << 22);
    std::vector<std::uint32_t> sorted = xs;
    std::sort(sorted.begin(), sorted.end());
    const float x0f = static_cast<float>(kX0dB);
    const varnel_level_tables tables = varnel::level_tables_for(1280);

    std::vector<Way> ways;
    ways.push_back(way("varnel_level, db0 1280", [](std::uint32_t x) { return varnel_level(x); }));
    ways.push_back(way("2560*log10f(x/x0dB)", [x0f](std::uint32_t x) {
        return static_cast<std::int16_t>(2560.0f * log10f(static_cast<float>(x) / x0f));
    }));
    ways.push_back(way("2560*log10(x/x0dB), double", [](std::uint32_t x) {
        return static_cast<std::int16_t>(2560.0 * std::log10(static_cast<double>(x) / kX0dB));
    }));
    ways.push_back(way("generic form, run-time tables",
                       [&tables](std::uint32_t x) { return varnel_reference_level_generic(x, &tables); }));
    ways.push_back(way("varnel_level64, x < 2^32", [](std::uint32_t x) { return varnel_level64(x); }));
    // Every x at 2^32 or more: x * 2^24 spans [2^24, 2^56).
    ways.push_back(way("varnel_level64, x * 2^24",
                       [](std::uint32_t x) { return varnel_level64(static_cast<std::uint64_t>(x) << 24); }));

    for (int r = 0; r < rounds; ++r)
        for (Way& w : ways) {
            w.random = std::max(w.random, w.pass(xs));
            w.sorted = std::max(w.sorted, w.pass(sorted));
        }

    std::printf("host conversions per second, %zu x per round, best of %d rounds, one thread\n", xs.size(), rounds);
    std::printf("%-32s %14s %14s\n", "million conversions/s", "random order", "sorted");
    for (const Way& w : ways) std::printf("%-32s %14.1f %14.1f\n", w.name.c_str(), w.random / 1e6, w.sorted / 1e6);
    std::printf("varnel_level / log10f:           %14.2f %14.2f\n", ways[0].random / ways[1].random,
                ways[0].sorted / ways[1].sorted);
    return 0;
}
