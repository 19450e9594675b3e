// SPDX-License-Identifier: MIT
// Prints the figures of the threshold and amplitude functions:
//   - cycles per call (rcall and ret included) of varnel_x_of_level over every
//     one of the 65,536 levels and of varnel_level_of_amplitude over every
//     amplitude, c/varnel_level.c built by avr-gcc -Os and -O2, on a simulated
//     ATmega328P and ATtiny85, with their code bytes; results are compared
//     with the host reference (of varnel_x_of_level, the high 16 bits: the
//     bare call returns them in r25:r24);
//   - the error of levels against another reference r^2, varnel_level(x) -
//     varnel_level(r*r) with the tables of db0, against 2560*log10(x/r^2), the
//     lowest and highest over every x from 1 to 2^32 - 1, for a few r; beside
//     it the error of the tables written for db0 = r, where r is a db0 the tool
//     takes. The level is constant on runs of x and never falls (the long tests
//     prove it for every x), so the error is largest at the first x of a run
//     and smallest at its last: varnel_x_of_level finds the runs, two exact
//     evaluations per run cover every x.
//
//   threshold_amplitude [db0]        (default 1280)
#include "avr_gcc.hpp"
#include "avr_sim.hpp"
#include "include_writer.hpp"
#include "level_arith.hpp"
#include "level_reference.h"
#include "level_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace varnel_sim;

namespace {

bool write_tables(const fs::path& path, std::int32_t db0) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    varnel::write_include(f, db0, 65535, varnel::OutputFormat::c);
    return std::fclose(f) == 0;
}

struct Cycles {
    std::uint64_t min = 0, median = 0, max = 0;
};

Cycles cycles_of(const std::vector<LevelCall>& calls) {
    std::vector<std::uint64_t> c;
    for (const LevelCall& call : calls) c.push_back(call.cycles);
    std::sort(c.begin(), c.end());
    return {c.front(), c[c.size() / 2], c.back()};
}

// Bytes of a text symbol, 0 when the firmware has none.
long symbol_bytes(const std::map<std::string, ElfSymbol>& symbols, const std::string& name) {
    const auto s = symbols.find(name);
    return s == symbols.end() ? 0 : static_cast<long>(s->second.size);
}

// Runs one of them, called bare by the loop, for every 16-bit argument in
// r25:r24 and prints its row; false when it cannot be built or run.
bool print_cycles(const fs::path& dir, AvrPart part, const char* function, const char* flag,
                  const varnel_level_tables& reference) {
    static int n = 0;
    const std::string name = "f" + std::to_string(n++);
    write_file(dir / (name + ".S"), gcc_driver_source(function));
    const GccBuild b = build_with_avr_gcc(dir, name, {name + ".S", project_files().c_routine.string(), "tables.c"},
                                          {flag}, part);
    if (!b.ok) {
        std::fprintf(stderr, "%s\n", b.log.c_str());
        return false;
    }
    std::vector<std::uint32_t> xs;
    for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) xs.push_back(v << 16);
    std::string error;
    const std::vector<LevelCall> calls = simulate_calls(part, b.hex, xs, false, error);
    if (!error.empty() || calls.size() != xs.size()) {
        std::fprintf(stderr, "%s: %s\n", function, error.c_str());
        return false;
    }
    const bool threshold = std::string(function) == "varnel_x_of_level";
    std::size_t wrong = 0;
    for (const LevelCall& c : calls) {
        const auto argument = static_cast<std::uint16_t>(c.x >> 16);
        const auto expected =
            threshold ? static_cast<std::uint16_t>(
                            varnel_reference_x_of_level(static_cast<std::int16_t>(argument), &reference) >> 16)
                      : static_cast<std::uint16_t>(varnel_reference_level_of_amplitude(argument, &reference));
        if (static_cast<std::uint16_t>(c.level) != expected) ++wrong;
    }
    const auto symbols = read_elf_symbols(b.elf);
    const long own = symbol_bytes(symbols, function);
    const long helper = symbol_bytes(symbols, "__umulhisi3") + symbol_bytes(symbols, "__mulsi3");
    const Cycles cy = cycles_of(calls);
    std::printf("%-11s %-26s %-4s %6llu %6llu %6llu %6ld", part_info(part).name, function, flag,
                static_cast<unsigned long long>(cy.min), static_cast<unsigned long long>(cy.median),
                static_cast<unsigned long long>(cy.max), own);
    if (!threshold) std::printf(" + %ld (libgcc product)", helper);
    if (wrong != 0) std::printf("  (%zu results differ from the reference)", wrong);
    std::printf("\n");
    return wrong == 0;
}

// The lowest and highest error of level_of(x) - offset against the exact
// level 2560*log10(x) - exact_offset, over every x from 1 to 2^32 - 1.
struct Error {
    double low = 1e9, high = -1e9;
    std::uint32_t x_low = 0, x_high = 0;
};

Error error_over_every_x(const varnel_level_tables& tables, int offset, double exact_offset) {
    Error e;
    const auto error_at = [&](std::uint64_t x) {
        return varnel_reference_level(static_cast<std::uint32_t>(x), &tables) - offset -
               (2560.0 * std::log10(static_cast<double>(x)) - exact_offset);
    };
    const std::uint64_t end = std::uint64_t{1} << 32;
    for (std::uint64_t first = 1; first < end;) {
        // The run of x with the level of first ends before the first x of the next level up.
        const int level = varnel_reference_level(static_cast<std::uint32_t>(first), &tables);
        std::uint64_t next = end;
        if (level < INT16_MAX) {
            const std::uint32_t x = varnel_reference_x_of_level(static_cast<std::int16_t>(level + 1), &tables);
            if (varnel_reference_level(x, &tables) > level) next = x;
        }
        const double at_first = error_at(first), at_last = error_at(next - 1);
        if (at_first > e.high) e.high = at_first, e.x_high = static_cast<std::uint32_t>(first);
        if (at_last < e.low) e.low = at_last, e.x_low = static_cast<std::uint32_t>(next - 1);
        first = next;
    }
    return e;
}

std::string error_text(const Error& e) {
    char s[96];
    std::snprintf(s, sizeof s, "%+8.4f (x=%10lu) %+8.4f (x=%10lu)", e.low, static_cast<unsigned long>(e.x_low),
                  e.high, static_cast<unsigned long>(e.x_high));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const std::int32_t db0 = argc > 1 ? std::atoi(argv[1]) : 1280;
    if (db0 < 1280 || db0 > 65535) {
        std::fprintf(stderr, "usage: threshold_amplitude [db0], db0 from 1280 to 65535\n");
        return 2;
    }
    const varnel_level_tables tables = varnel::level_tables_for(db0);

    // Cycles on the chip.
    TempDir dir;
    if (!write_tables(dir.path() / "tables.c", db0)) return 1;
    std::printf("c/varnel_level.c built by avr-gcc, tables of db0=%d, in simavr; cycles include rcall and ret,\n"
                "over every level (varnel_x_of_level) or every amplitude; code: bytes of the function\n",
                db0);
    std::printf("%-11s %-26s %-4s %6s %6s %6s %6s\n", "part", "function", "", "min", "median", "max", "code");
    bool ok = true;
    for (AvrPart part : {AvrPart::atmega328p, AvrPart::attiny85})
        for (const char* function : {"varnel_x_of_level", "varnel_level_of_amplitude"})
            for (const char* flag : {"-Os", "-O2"}) ok = print_cycles(dir.path(), part, function, flag, tables) && ok;
    std::printf("varnel_x_of_level calls varnel_level 32 times; varnel_level_of_amplitude once, after the product\n");

    // Error against other references.
    const double log_x0 = std::log10(varnel::reference_x0db(db0));
    std::printf("\nLevels against r^2: varnel_level(x) - varnel_level(r*r) with the tables of db0=%d, less\n"
                "2560*log10(x/r^2); 1/256 dB, lowest and highest over every x from 1 to 2^32-1\n",
                db0);
    std::printf("%-8s %-12s %-44s %s\n", "r", "level of r*r", "lowest and highest, tables of db0",
                "tables of db0=r, varnel_level(x) alone");
    const Error own_error = error_over_every_x(tables, 0, 2560.0 * log_x0);
    std::printf("%-8s %-12s %s\n", "(x0dB)", "(exact 0)", error_text(own_error).c_str());
    for (std::int32_t r : {512, 1000, 1280, 4096, 20000, 65535}) {
        const int level_r = varnel_reference_level(static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(r), &tables);
        const double exact_r = 5120.0 * std::log10(static_cast<double>(r));
        std::printf("%-8d %-12d %s", r, level_r, error_text(error_over_every_x(tables, level_r, exact_r)).c_str());
        if (r >= 1280) {
            const varnel_level_tables own = varnel::level_tables_for(r);
            std::printf("   %s", error_text(error_over_every_x(own, 0, 2560.0 * std::log10(varnel::reference_x0db(r)))).c_str());
        } else {
            std::printf("   (below the tool's range)");
        }
        std::printf("\n");
    }

    // Against r^2 the error is that of x less that of r*r; the latter lies
    // within the same range, so every r is covered by the extremes over r.
    double low = 1e9, high = -1e9;
    std::int32_t r_low = 0, r_high = 0;
    for (std::int32_t r = 1; r <= 65535; ++r) {
        const std::uint32_t r2 = static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(r);
        const double error_r = varnel_reference_level(r2, &tables) - (5120.0 * std::log10(static_cast<double>(r)) -
                                                                      2560.0 * log_x0);
        if (own_error.low - error_r < low) low = own_error.low - error_r, r_low = r;
        if (own_error.high - error_r > high) high = own_error.high - error_r, r_high = r;
    }
    std::printf("every r from 1 to 65535: lowest %+.4f (r=%d), highest %+.4f (r=%d)\n", low, r_low, high, r_high);
    return ok ? 0 : 1;
}
