// SPDX-License-Identifier: MIT
// Conversions per second on the host: varnel_level from c/varnel_level.c,
// linked with the tables file that `varnel --format=c 1280 65535` writes,
// beside 2560*log10f(x/x0dB) from the C library (and log10 in double).
// The same x for each: a fixed pseudo-random spread over the whole 32-bit
// range, log-uniform, as levels of real signals are, in random order and
// again sorted (slowly changing levels: branches predicted). Prints the best
// of several rounds.
//
//   host_level_speed [rounds]     (default 7)
#include "varnel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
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

template <typename Level>
double best_rate(const std::vector<std::uint32_t>& xs, int rounds, Level level) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        long long sum = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t x : xs) sum += level(x);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_sink = sum;
        if (s > 0 && xs.size() / s > best) best = xs.size() / s;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::vector<std::uint32_t> xs = spread_of_x(1 << 22);
    std::vector<std::uint32_t> sorted = xs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("host conversions per second, %zu x per round, best of %d rounds, one thread\n", xs.size(), rounds);
    std::printf("%-32s %14s %14s\n", "million conversions/s", "random order", "sorted");
    const float x0f = static_cast<float>(kX0dB);
    const auto varnel = [](std::uint32_t x) { return varnel_level(x); };
    const auto float_log = [x0f](std::uint32_t x) {
        return static_cast<std::int16_t>(2560.0f * log10f(static_cast<float>(x) / x0f));
    };
    const auto double_log = [](std::uint32_t x) {
        return static_cast<std::int16_t>(2560.0 * std::log10(static_cast<double>(x) / kX0dB));
    };
    std::printf("%-32s %14.1f %14.1f\n", "varnel_level, db0 1280", best_rate(xs, rounds, varnel) / 1e6,
                best_rate(sorted, rounds, varnel) / 1e6);
    std::printf("%-32s %14.1f %14.1f\n", "2560*log10f(x/x0dB)", best_rate(xs, rounds, float_log) / 1e6,
                best_rate(sorted, rounds, float_log) / 1e6);
    std::printf("%-32s %14.1f %14.1f\n", "2560*log10(x/x0dB), double", best_rate(xs, rounds, double_log) / 1e6,
                best_rate(sorted, rounds, double_log) / 1e6);
    return 0;
}
