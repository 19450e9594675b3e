// SPDX-License-Identifier: MIT
// Prints what the avra spelling of varnel_level costs in each variant and in
// both forms (the default and the fast one, .equ VARNEL_FAST = 1), on each
// part it is built for, in simavr: cycles per call (rcall and ret included),
// minimum, median and maximum over every class of input and over the short
// case list, the bytes of code besides the tables, and the lowest and highest
// error of the results against the exact level over the classes. Parts with a
// 22-bit program counter (the ATmega2560: rcall 4 and ret 5 cycles instead of
// 3 and 4) get a table of their own. avr_gcc_cycles has the GNU spelling, the
// C function and avr-libc beside it; level_sweep --all-db0 has the error over
// every x and every db0.
//
//   avr_cycles [db0]        (default 1280)
#include "avr_sim.hpp"
#include "include_writer.hpp"
#include "level_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace varnel_sim;

namespace {

constexpr long kTableBytes = 302; // the three tables, 151 words

struct Variant {
    const char* name;
    AvrPart part;
    bool no_mul;
    std::uint32_t code_at; // see DriverLayout
};

const Variant kShortPc[] = {
    {"ATmega328P, MUL", AvrPart::atmega328p, false, 0},
    {"ATmega328P, no MUL", AvrPart::atmega328p, true, 0},
    {"ATtiny85, no MUL", AvrPart::attiny85, true, 0},
};

const Variant kLongPc[] = {
    {"ATmega2560, tables < 64 KB", AvrPart::atmega2560, false, 0},
    {"ATmega2560, tables > 64 KB", AvrPart::atmega2560, false, 0x10400},
};

// The two forms of the routine, each row of a table printed in both.
const struct {
    const char* suffix;
    bool fast;
} kForms[] = {{"", false}, {", fast", true}};

struct Cycles {
    std::uint64_t min = 0, median = 0, max = 0;
    std::uint32_t x_max = 0; // the first x that takes max
};

Cycles cycle_figures(const std::vector<LevelCall>& calls) {
    Cycles f;
    if (calls.empty()) return f;
    std::vector<std::uint64_t> c;
    c.reserve(calls.size());
    for (const LevelCall& call : calls) c.push_back(call.cycles);
    const auto slowest = std::max_element(c.begin(), c.end());
    f.max = *slowest;
    f.x_max = calls[static_cast<std::size_t>(slowest - c.begin())].x;
    std::sort(c.begin(), c.end());
    f.min = c.front();
    f.median = c[c.size() / 2];
    return f;
}

// Lowest and highest result minus the exact level, in 1/256 dB, over x >= 1.
void error_range(const std::vector<LevelCall>& calls, std::int32_t db0, double& low, double& high) {
    const double log_x0 = std::log10(static_cast<double>(db0) * db0);
    low = 1e9, high = -1e9;
    for (const LevelCall& c : calls) {
        if (c.x == 0) continue;
        const double err = c.level - 2560.0 * (std::log10(static_cast<double>(c.x)) - log_x0);
        low = std::min(low, err);
        high = std::max(high, err);
    }
}

// The file varnel writes for db0 and dbmax 65535.
bool write_tables(const fs::path& path, std::int32_t db0) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    varnel::write_include(f, db0, 65535);
    return std::fclose(f) == 0;
}

// Assembles and runs one variant; prints its row, or says why not and returns false.
bool print_variant(const Variant& v, const char* form, bool fast, std::int32_t db0,
                   const std::vector<std::uint32_t>& classes, const std::vector<std::uint32_t>& cases) {
    TempDir dir;
    if (!write_tables(dir.path() / "tables.inc", db0)) return false;
    DriverLayout layout;
    layout.part = v.part;
    layout.tables = "tables.inc";
    layout.no_mul = v.no_mul;
    layout.code_at = v.code_at;
    layout.fast = fast;
    const Assembly a = assemble_driver(dir.path(), layout);
    if (!a.ok) {
        std::fprintf(stderr, "%s: %s\n", v.name, a.log.c_str());
        return false;
    }
    // The routine lies between the tables and the loop (the fast form's entry
    // lies inside its code).
    const auto symbols = read_map(a.map);
    const long code = 2L * (symbols.at("driver_main") - symbols.at("Tvarnelp1")) - kTableBytes;
    std::string error;
    const std::vector<LevelCall> class_calls = simulate_calls(v.part, a.hex, classes, false, error);
    if (error.empty()) {
        const std::vector<LevelCall> case_calls = simulate_calls(v.part, a.hex, cases, false, error);
        if (error.empty()) {
            const Cycles k = cycle_figures(class_calls), c = cycle_figures(case_calls);
            double low = 0, high = 0;
            error_range(class_calls, db0, low, high);
            const std::string name = std::string(v.name) + form;
            std::printf("%-34s %4llu %4llu %4llu %11u   %4llu %4llu %4llu   %4ld   %+6.3f %+6.3f\n", name.c_str(),
                        static_cast<unsigned long long>(k.min), static_cast<unsigned long long>(k.median),
                        static_cast<unsigned long long>(k.max), k.x_max, static_cast<unsigned long long>(c.min),
                        static_cast<unsigned long long>(c.median), static_cast<unsigned long long>(c.max), code, low,
                        high);
            return true;
        }
    }
    std::fprintf(stderr, "%s%s: %s\n", v.name, form, error.c_str());
    return false;
}

void print_header(const char* title) {
    std::printf("%s\n", title);
    std::printf("%-34s %-26s   %-14s   %-4s   %s\n", "", "every class of x", "case list", "code",
                "error, 1/256 dB");
    std::printf("%-34s %4s %4s %4s %11s   %4s %4s %4s   %4s   %6s %6s\n", "variant", "min", "med", "max",
                "slowest x", "min", "med", "max", "", "low", "high");
}

} // namespace

int main(int argc, char** argv) {
    const std::int32_t db0 = argc > 1 ? std::atoi(argv[1]) : 1280;
    const std::vector<std::uint32_t> classes = level_classes(), cases = level_cases();
    std::printf("varnel_level (avra spelling) in simavr, db0=%d; cycles include rcall and ret; code: bytes besides\n"
                "the tables; every class of x: %zu x, case list: %zu x; error over the classes\n\n",
                db0, classes.size(), cases.size());
    bool ok = true;
    print_header("16-bit program counter (rcall 3, ret 4 cycles)");
    for (const Variant& v : kShortPc)
        for (const auto& form : kForms) ok = print_variant(v, form.suffix, form.fast, db0, classes, cases) && ok;
    std::printf("\n");
    print_header("22-bit program counter (rcall 4, ret 5 cycles); ELPM with RAMPZ set and restored");
    for (const Variant& v : kLongPc)
        for (const auto& form : kForms) ok = print_variant(v, form.suffix, form.fast, db0, classes, cases) && ok;
    return ok ? 0 : 1;
}
