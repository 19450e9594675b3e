// SPDX-License-Identifier: MIT
// Prints what the GNU toolchain ways in cost on a simulated ATmega328P, beside
// the avra routine: cycles per call (rcall and ret included) over the case list
// and over every class of input, and code bytes besides the tables, for
//   - the GNU assembler routine avr/varnel_level.S (its cycles must equal the
//     avra routine's for every x: the line below the table says whether they do),
//   - the portable C function c/varnel_level.c built by avr-gcc -Os and -O2,
//   - avr-libc's 10*log10f(x/x0) built with -Os (case list only: it is slow).
// Every routine's results are also compared with the host reference.
//
//   avr_gcc_cycles [db0]        (default 1280)
#include "avr_gcc.hpp"
#include "avr_sim.hpp"
#include "include_writer.hpp"
#include "level_inputs.hpp"
#include "level_reference.h"
#include "level_tables.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace varnel_sim;

namespace {

struct Figures {
    bool measured = false;
    std::uint64_t min = 0, median = 0, max = 0;
};

Figures cycle_figures(const std::vector<LevelCall>& calls) {
    Figures f;
    if (calls.empty()) return f;
    std::vector<std::uint64_t> c;
    for (const LevelCall& call : calls) c.push_back(call.cycles);
    std::sort(c.begin(), c.end());
    f.measured = true;
    f.min = c.front();
    f.median = c[c.size() / 2];
    f.max = c.back();
    return f;
}

std::string figures_text(const Figures& f) {
    if (!f.measured) return "       -      -      -";
    char s[64];
    std::snprintf(s, sizeof s, "%8llu %6llu %6llu", static_cast<unsigned long long>(f.min),
                  static_cast<unsigned long long>(f.median), static_cast<unsigned long long>(f.max));
    return s;
}

struct Row {
    std::string name;
    Figures cases, classes;
    long code = -1;
    std::size_t wrong = 0; // results that differ from the host reference
    std::vector<LevelCall> class_calls;
};

void print_row(const Row& r) {
    std::printf("%-34s %s   %s %7ld%s\n", r.name.c_str(), figures_text(r.cases).c_str(),
                figures_text(r.classes).c_str(), r.code,
                r.wrong == 0 ? "" : ("  (" + std::to_string(r.wrong) + " results differ from the reference)").c_str());
}

bool write_tables(const fs::path& path, std::int32_t db0, varnel::OutputFormat format) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    varnel::write_include(f, db0, 65535, format);
    return std::fclose(f) == 0;
}

// Bytes of the text symbols whose names start with prefix (the routine and
// any helper the compiler kept out of line).
long code_bytes(const fs::path& elf, const std::string& prefix) {
    long bytes = 0;
    for (const auto& [name, s] : read_elf_symbols(elf))
        if ((s.type == 'T' || s.type == 't') && name.compare(0, prefix.size(), prefix) == 0) bytes += s.size;
    return bytes;
}

// Bytes of the tables and constants a tables file put into flash.
long data_bytes(const fs::path& elf) {
    long bytes = 0;
    for (const auto& [name, s] : read_elf_symbols(elf))
        if (name.compare(0, 7, "Tvarnel") == 0 || name.compare(0, 7, "VARNEL_") == 0) bytes += s.size;
    return bytes;
}

// Runs hex on both input lists; with a reference, counts the results that differ.
bool measure(Row& row, const fs::path& hex, const std::vector<std::uint32_t>& cases,
             const std::vector<std::uint32_t>* classes, const varnel_level_tables* reference) {
    std::string error;
    const std::vector<LevelCall> case_calls = simulate_calls(AvrPart::atmega328p, hex, cases, false, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", row.name.c_str(), error.c_str());
        return false;
    }
    row.cases = cycle_figures(case_calls);
    if (classes != nullptr) {
        row.class_calls = simulate_calls(AvrPart::atmega328p, hex, *classes, false, error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", row.name.c_str(), error.c_str());
            return false;
        }
        row.classes = cycle_figures(row.class_calls);
    }
    if (reference != nullptr) {
        const auto count_wrong = [&](const std::vector<LevelCall>& calls) {
            for (const LevelCall& c : calls)
                if (c.level != varnel_reference_level(c.x, reference)) ++row.wrong;
        };
        count_wrong(case_calls);
        count_wrong(row.class_calls);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::int32_t db0 = argc > 1 ? std::atoi(argv[1]) : 1280;
    const std::vector<std::uint32_t> cases = level_cases();
    const std::vector<std::uint32_t> classes = level_classes();
    const varnel_level_tables reference = varnel::level_tables_for(db0);
    TempDir dir;
    if (!write_tables(dir.path() / "tables.inc", db0, varnel::OutputFormat::avra) ||
        !write_tables(dir.path() / "tables.S", db0, varnel::OutputFormat::gas) ||
        !write_tables(dir.path() / "tables.c", db0, varnel::OutputFormat::c))
        return 1;

    std::printf("ATmega328P in simavr, db0=%d; cycles include rcall and ret; code: bytes besides the tables\n", db0);
    std::printf("%-34s %-22s   %-22s %7s\n", "", "case list", "every class", "");
    std::printf("%-34s %8s %6s %6s   %8s %6s %6s %7s\n", "routine", "min", "median", "max", "min", "median", "max",
                "code");

    // The avra routine, for comparison.
    Row avra{"varnel_level (avra)", {}, {}, -1, 0, {}};
    DriverLayout layout;
    layout.tables = "tables.inc";
    write_file(dir.path() / "driver.asm", driver_source(layout));
    const Assembly a = assemble(dir.path(), "driver.asm");
    if (!a.ok) {
        std::fprintf(stderr, "%s\n", a.log.c_str());
        return 1;
    }
    const auto map = read_map(a.map);
    avra.code = 2L * (map.at("driver_main") - map.at("varnel_level"));
    if (!measure(avra, a.hex, cases, &classes, &reference)) return 1;
    print_row(avra);

    // The GNU assembler routine and the C function, each called by the same loop.
    write_file(dir.path() / "loop.S", gcc_driver_source());
    const struct {
        const char* name;
        std::vector<std::string> sources;
        const char* flag;
    } builds[] = {
        {"varnel_level (GNU as)", {project_files().routine_s.string(), "tables.S"}, "-Os"},
        {"varnel_level (C, avr-gcc -Os)", {project_files().c_routine.string(), "tables.c"}, "-Os"},
        {"varnel_level (C, avr-gcc -O2)", {project_files().c_routine.string(), "tables.c"}, "-O2"},
    };
    std::vector<Row> rows;
    long c_data = 0;
    int n = 0;
    for (const auto& b : builds) {
        std::vector<std::string> sources = {"loop.S"};
        sources.insert(sources.end(), b.sources.begin(), b.sources.end());
        const GccBuild built = build_with_avr_gcc(dir.path(), "way" + std::to_string(n++), sources, {b.flag});
        if (!built.ok) {
            std::fprintf(stderr, "%s\n", built.log.c_str());
            return 1;
        }
        Row row{b.name, {}, {}, code_bytes(built.elf, "varnel_level"), 0, {}};
        if (n == 2) c_data = data_bytes(built.elf);
        if (!measure(row, built.hex, cases, &classes, &reference)) return 1;
        print_row(row);
        rows.push_back(row);
    }

    // avr-libc, called by the same loop through a function of the same shape.
    write_file(dir.path() / "libc.c", "#include <math.h>\n#include <stdint.h>\n"
                                      "int16_t libc_level(uint32_t x) { return (int16_t)(2560.0f * log10f((float)x / (" +
                                          std::to_string(db0) + ".0f * " + std::to_string(db0) + ".0f))); }\n");
    write_file(dir.path() / "libc_loop.S", gcc_driver_source("libc_level"));
    write_file(dir.path() / "stub.c", "#include <stdint.h>\nint16_t libc_level(uint32_t x) { (void)x; return 0; }\n");
    const GccBuild libc = build_with_avr_gcc(dir.path(), "libc", {"libc_loop.S", "libc.c", "-lm"}, {"-Os"});
    const GccBuild stub = build_with_avr_gcc(dir.path(), "stub", {"libc_loop.S", "stub.c"}, {"-Os"});
    if (!libc.ok || !stub.ok) {
        std::fprintf(stderr, "%s%s\n", libc.log.c_str(), stub.log.c_str());
        return 1;
    }
    Row libc_row{"2560*log10f(x/x0) (avr-libc -Os)", {}, {}, flash_bytes(libc.elf) - flash_bytes(stub.elf), 0, {}};
    if (!measure(libc_row, libc.hex, cases, nullptr, nullptr)) return 1;
    print_row(libc_row);

    const std::vector<LevelCall>& gas = rows[0].class_calls;
    std::size_t other = 0;
    for (std::size_t i = 0; i < gas.size() && i < avra.class_calls.size(); ++i)
        if (gas[i].cycles != avra.class_calls[i].cycles) ++other;
    std::printf("GNU as routine: cycles %s the avra routine's for every class of x (%zu x)\n",
                other == 0 && gas.size() == avra.class_calls.size() ? "equal" : "DIFFER FROM", classes.size());
    std::printf("cases: %zu x, every class: %zu x; tables and constants in flash: %ld bytes from the C file\n"
                "code: the routine's symbols (avra: its words); avr-libc: firmware less one with a stub function\n",
                cases.size(), classes.size(), c_data);
    return other == 0 ? 0 : 1;
}
