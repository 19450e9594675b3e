// SPDX-License-Identifier: MIT
// Sweeps the reference varnel_level (the portable C routine) over every x from 1 to 2^32-1 for a few
// db0 and prints the worst error against the exact level, and where it occurs.
// With --data FILE it also writes, for the first db0, the lowest and highest
// error in 4096 slices of x (128 per octave) for plotting.
//
// With --all-db0 it covers every db0 from 1280 to 65535 and every x at once,
// using the routine's structure: the result depends only on the leading bits
// of x that the routine reads, so it is constant on runs of x, and on each run
// the error is largest at its first x and smallest at its last (the exact level
// grows with x). Two evaluations per run give the exact extremes.
//
//   level_sweep [--data FILE] [db0 ...]     (default db0: 1280 2000 46341 65535)
//   level_sweep --all-db0
#include "level_arith.hpp"
#include "level_tables.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kSlicesPerOctave = 128;
constexpr int kSlices = 32 * kSlicesPerOctave;

// The slice of x: its octave and the next 7 bits below the leading one.
int slice_of(std::uint32_t x) {
    const int octave = 31 - __builtin_clz(x);
    const std::uint32_t below = octave >= 7 ? (x >> (octave - 7)) & 127 : (x << (7 - octave)) & 127;
    return octave * kSlicesPerOctave + static_cast<int>(below);
}

struct Extremes {
    double low = 1e9, high = -1e9;
    std::uint32_t x_low = 0, x_high = 0;
    std::vector<double> slice_low, slice_high;
};

Extremes sweep_part(std::int32_t db0, const varnel_level_tables& tables, std::uint64_t first, std::uint64_t end,
                    bool slices) {
    Extremes e;
    if (slices) {
        e.slice_low.assign(kSlices, 1e9);
        e.slice_high.assign(kSlices, -1e9);
    }
    const double log_x0 = std::log10(varnel::reference_x0db(db0));
    for (std::uint64_t x64 = first; x64 < end; ++x64) {
        const auto x = static_cast<std::uint32_t>(x64);
        const double err = varnel_reference_level(x, &tables) - 2560.0 * (std::log10(static_cast<double>(x)) - log_x0);
        if (err < e.low) e.low = err, e.x_low = x;
        if (err > e.high) e.high = err, e.x_high = x;
        if (slices) {
            const int s = slice_of(x);
            e.slice_low[s] = std::min(e.slice_low[s], err);
            e.slice_high[s] = std::max(e.slice_high[s], err);
        }
    }
    return e;
}

// log2 of the length of the run of x that shares x's result: the bits below
// what the routine reads of x (all of them up to 2^16; from 2^16 on, the bits
// below the 24 it keeps, less those its section does not use).
int run_shift(std::uint32_t x) {
    if (x < 65536) return 0;
    const int dropped = x >> 24 ? 8 : 0; // bits below m.fg
    const unsigned m = x >> (16 + dropped);
    return dropped + (m >= 48 ? 10 : m >= 8 ? 8 : 5);
}

struct Worst {
    double low = 1e9, high = -1e9;
    std::int32_t db0_low = 0, db0_high = 0;
    std::uint32_t x_low = 0, x_high = 0;
    long long runs = 0;
    bool consistent = true; // the result was the same at both ends of every run
};

void sweep_runs(std::int32_t db0, Worst& w) {
    const varnel_level_tables tables = varnel::level_tables_for(db0);
    const double log_x0 = std::log10(varnel::reference_x0db(db0));
    for (std::uint64_t first = 1; first < (std::uint64_t{1} << 32);) {
        const auto x0 = static_cast<std::uint32_t>(first);
        const auto x1 = static_cast<std::uint32_t>(first + (std::uint64_t{1} << run_shift(x0)) - 1);
        const std::int16_t level = varnel_reference_level(x0, &tables);
        if (level != varnel_reference_level(x1, &tables)) w.consistent = false;
        const double high = level - 2560.0 * (std::log10(static_cast<double>(x0)) - log_x0);
        const double low = level - 2560.0 * (std::log10(static_cast<double>(x1)) - log_x0);
        if (high > w.high) w.high = high, w.x_high = x0, w.db0_high = db0;
        if (low < w.low) w.low = low, w.x_low = x1, w.db0_low = db0;
        ++w.runs;
        first = std::uint64_t{x1} + 1;
    }
}

int sweep_all_db0() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<Worst> parts(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::int32_t db0 = 1280 + static_cast<std::int32_t>(t); db0 <= 65535; db0 += threads)
                sweep_runs(db0, parts[t]);
        });
    for (std::thread& th : pool) th.join();
    Worst all = parts[0];
    for (const Worst& p : parts) {
        if (p.low < all.low) all.low = p.low, all.x_low = p.x_low, all.db0_low = p.db0_low;
        if (p.high > all.high) all.high = p.high, all.x_high = p.x_high, all.db0_high = p.db0_high;
        all.consistent = all.consistent && p.consistent;
    }
    long long runs = 0;
    for (const Worst& p : parts) runs += p.runs;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("varnel_level (c/varnel_level.c), every db0 in 1280..65535 and every x in 1..2^32-1 (%lld runs of x, %.1f s, %u threads)\n",
                runs, seconds, threads);
    std::printf("lowest error  %.4f/256 dB at db0=%d x=%u\n", all.low, all.db0_low, all.x_low);
    std::printf("highest error %.4f/256 dB at db0=%d x=%u\n", all.high, all.db0_high, all.x_high);
    if (!all.consistent) {
        std::printf("a run of x did not share one result: the run lengths are wrong\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* data_path = nullptr;
    std::vector<std::int32_t> db0s;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-db0") == 0) return sweep_all_db0();
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data_path = argv[++i];
        } else {
            db0s.push_back(std::atoi(argv[i]));
        }
    }
    if (db0s.empty()) db0s = {1280, 2000, 46341, 65535};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::printf("varnel_level (c/varnel_level.c) against 2560*log10(x/db0^2), every x in 1..2^32-1, %u threads\n", threads);
    std::printf("%8s %10s %12s %10s %12s %8s\n", "db0", "min error", "at x", "max error", "at x", "seconds");
    double worst = 0;
    for (std::size_t n = 0; n < db0s.size(); ++n) {
        const std::int32_t db0 = db0s[n];
        const bool slices = data_path != nullptr && n == 0;
        const varnel_level_tables tables = varnel::level_tables_for(db0);
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<Extremes> parts(threads);
        std::vector<std::thread> pool;
        const std::uint64_t total = std::uint64_t{1} << 32, chunk = total / threads + 1;
        for (unsigned t = 0; t < threads; ++t) {
            const std::uint64_t first = std::max<std::uint64_t>(1, t * chunk);
            const std::uint64_t end = std::min(total, (t + 1) * chunk);
            pool.emplace_back([&, t, first, end] { parts[t] = sweep_part(db0, tables, first, end, slices); });
        }
        for (std::thread& th : pool) th.join();
        Extremes all = parts[0];
        for (const Extremes& p : parts) {
            if (p.low < all.low) all.low = p.low, all.x_low = p.x_low;
            if (p.high > all.high) all.high = p.high, all.x_high = p.x_high;
            for (std::size_t s = 0; s < p.slice_low.size(); ++s) {
                all.slice_low[s] = std::min(all.slice_low[s], p.slice_low[s]);
                all.slice_high[s] = std::max(all.slice_high[s], p.slice_high[s]);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%8d %10.4f %12u %10.4f %12u %8.1f\n", db0, all.low, all.x_low, all.high, all.x_high, seconds);
        worst = std::max({worst, -all.low, all.high});
        if (slices) {
            std::FILE* f = std::fopen(data_path, "w");
            if (f == nullptr) {
                std::perror(data_path);
                return 1;
            }
            std::fprintf(f, "# varnel_level error in 1/256 dB, db0=%d: x at slice start, lowest, highest\n", db0);
            for (int s = 0; s < kSlices; ++s) {
                if (all.slice_low[s] > all.slice_high[s]) continue; // no x falls in this slice
                const double x = std::ldexp(1.0 + (s % kSlicesPerOctave) / double(kSlicesPerOctave), s / kSlicesPerOctave);
                std::fprintf(f, "%.6g %.4f %.4f\n", x, all.slice_low[s], all.slice_high[s]);
            }
            if (std::fclose(f) != 0) {
                std::perror(data_path);
                return 1;
            }
        }
    }
    std::printf("worst |error| over all x and the db0 above: %.4f/256 dB (%.5f dB)\n", worst, worst / 256);
    return 0;
}
