// SPDX-License-Identifier: MIT
// Prints what the GNU toolchain ways in cost on a simulated AVR, beside
// the avra routine: cycles per call (rcall and ret included) over the case list
// and over every class of input, and code bytes besides the tables, for
//   - the GNU assembler routine avr/varnel_level.S in both forms, varnel_level
//     and varnel_level_fast (their cycles must equal the avra routine's for
//     every x: the lines below the table say whether they do), on the
//     ATmega328P, the ATtiny85 (no MUL) and the ATmega2560 (tables above 64 KB),
//   - the portable C function c/varnel_level.c built by avr-gcc -Os and -O2,
//     and with -Os on the ATmega2560 with the tables above 64 KB (far reads),
//   - varnel_level64 (-Os) on x * (2^32 + 1), every x from 1 on 2^32 or more,
//     through a wrapper that forms that product (its cycles included),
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

// Bytes of the text symbols with one of the names, or such a name and a
// suffix from the compiler (".constprop.1"): a routine and the helpers the
// compiler kept out of line.
long code_bytes(const fs::path& elf, const std::vector<std::string>& names) {
    long bytes = 0;
    for (const auto& [name, s] : read_elf_symbols(elf)) {
        if (s.type != 'T' && s.type != 't') continue;
        for (const std::string& n : names)
            if (name == n || name.compare(0, n.size() + 1, n + ".") == 0) bytes += s.size;
    }
    return bytes;
}

// The C function and its helpers, and varnel_level64's own.
const std::vector<std::string> kLevelSymbols = {"varnel_level", "varnel_level_at", "varnel_level_of",
                                                "varnel_interpolated"};
const std::vector<std::string> kLevel64Symbols = {"varnel_level64", "varnel_dropped_bytes", "varnel_with_bytes"};

// Bytes of the tables and constants a tables file put into flash.
long data_bytes(const fs::path& elf) {
    long bytes = 0;
    for (const auto& [name, s] : read_elf_symbols(elf))
        if (name.compare(0, 7, "Tvarnel") == 0 || name.compare(0, 7, "VARNEL_") == 0) bytes += s.size;
    return bytes;
}

// Bytes of the fast form: its entry lies inside its code, which begins at
// the local label varnel_fast_code and ends with the entry's symbol.
long fast_form_bytes(const fs::path& elf) {
    const auto symbols = read_elf_symbols(elf);
    const auto entry = symbols.find("varnel_level_fast"), code = symbols.find("varnel_fast_code");
    if (entry == symbols.end() || code == symbols.end()) return -1;
    return static_cast<long>(entry->second.value + entry->second.size) - static_cast<long>(code->second.value);
}

// Runs hex on both input lists; with a reference, counts the results that
// differ (from varnel_level64 of x * (2^32 + 1) with level64 set).
bool measure(Row& row, const fs::path& hex, const std::vector<std::uint32_t>& cases,
             const std::vector<std::uint32_t>* classes, const varnel_level_tables* reference,
             AvrPart part = AvrPart::atmega328p, bool level64 = false) {
    std::string error;
    const std::vector<LevelCall> case_calls = simulate_calls(part, hex, cases, false, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", row.name.c_str(), error.c_str());
        return false;
    }
    row.cases = cycle_figures(case_calls);
    if (classes != nullptr) {
        row.class_calls = simulate_calls(part, hex, *classes, false, error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", row.name.c_str(), error.c_str());
            return false;
        }
        row.classes = cycle_figures(row.class_calls);
    }
    if (reference != nullptr) {
        const auto count_wrong = [&](const std::vector<LevelCall>& calls) {
            for (const LevelCall& c : calls) {
                const std::int16_t want =
                    level64 ? varnel_reference_level64(static_cast<std::uint64_t>(c.x) << 32 | c.x, reference)
                            : varnel_reference_level(c.x, reference);
                if (c.level != want) ++row.wrong;
            }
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

    std::printf("In simavr on the ATmega328P unless a row names another part, db0=%d; cycles include rcall and ret;\n"
                "code: bytes besides the tables\n",
                db0);
    std::printf("%-34s %-22s   %-22s %7s\n", "", "case list", "every class", "");
    std::printf("%-34s %8s %6s %6s   %8s %6s %6s %7s\n", "routine", "min", "median", "max", "min", "median", "max",
                "code");

    // The avra routine in both forms, for comparison: its code lies between
    // the tables (151 words) and the loop.
    Row avra_forms[2] = {{"varnel_level (avra)", {}, {}, -1, 0, {}},
                         {"varnel_level, fast (avra)", {}, {}, -1, 0, {}}};
    for (int fast = 0; fast < 2; ++fast) {
        DriverLayout layout;
        layout.tables = "tables.inc";
        layout.fast = fast == 1;
        const Assembly a = assemble_driver(dir.path(), layout);
        if (!a.ok) {
            std::fprintf(stderr, "%s\n", a.log.c_str());
            return 1;
        }
        const auto map = read_map(a.map);
        avra_forms[fast].code = 2L * (map.at("driver_main") - map.at("Tvarnelp1")) - 302;
        if (!measure(avra_forms[fast], a.hex, cases, &classes, &reference)) return 1;
        print_row(avra_forms[fast]);
    }

    // The GNU assembler routine and the C function, each called by the same loop.
    write_file(dir.path() / "loop.S", gcc_driver_source());
    write_file(dir.path() / "loop_fast.S", gcc_driver_source("varnel_level_fast"));
    // 64 KB of other program-memory data linked first puts the tables above 64 KB.
    write_file(dir.path() / "other_data.S", "\t.section .progmem.data,\"a\",@progbits\n\t.space 65536\n");
    write_file(dir.path() / "level64_of_x.c",
               "#include \"varnel.h\"\nint16_t level64_of_x(uint32_t x);\n"
               "int16_t level64_of_x(uint32_t x) { return varnel_level64((uint64_t)x << 32 | x); }\n");
    write_file(dir.path() / "loop64.S", gcc_driver_source("level64_of_x"));
    const std::string c_routine = project_files().c_routine.string();
    const std::string routine_s = project_files().routine_s.string();
    const struct {
        const char* name;
        std::vector<std::string> sources;
        const char* flag;
        AvrPart part;
        bool level64;
    } builds[] = {
        {"varnel_level (GNU as)", {"loop.S", routine_s, "tables.S"}, "-Os", AvrPart::atmega328p, false},
        {"varnel_level_fast (GNU as)", {"loop_fast.S", routine_s, "tables.S"}, "-Os", AvrPart::atmega328p, false},
        {"ATtiny85, GNU as", {"loop.S", routine_s, "tables.S"}, "-Os", AvrPart::attiny85, false},
        {"ATtiny85, GNU as, fast", {"loop_fast.S", routine_s, "tables.S"}, "-Os", AvrPart::attiny85, false},
        {"ATmega2560, GNU as, tables >64KB", {"loop.S", routine_s, "other_data.S", "tables.S"}, "-Os",
         AvrPart::atmega2560, false},
        {"ATmega2560, GNU as, fast, >64KB", {"loop_fast.S", routine_s, "other_data.S", "tables.S"}, "-Os",
         AvrPart::atmega2560, false},
        {"varnel_level (C, avr-gcc -Os)", {"loop.S", c_routine, "tables.c"}, "-Os", AvrPart::atmega328p, false},
        {"varnel_level (C, avr-gcc -O2)", {"loop.S", c_routine, "tables.c"}, "-O2", AvrPart::atmega328p, false},
        {"ATmega2560, C -Os, tables >64KB", {"loop.S", c_routine, "other_data.S", "tables.c"}, "-Os",
         AvrPart::atmega2560, false},
        {"varnel_level64 (C -Os), x*(2^32+1)", {"loop64.S", "level64_of_x.c", c_routine, "tables.c"}, "-Os",
         AvrPart::atmega328p, true},
    };
    std::vector<Row> rows;
    long c_data = 0;
    int n = 0;
    for (const auto& b : builds) {
        const GccBuild built = build_with_avr_gcc(dir.path(), "way" + std::to_string(n++), b.sources, {b.flag}, b.part);
        if (!built.ok) {
            std::fprintf(stderr, "%s\n", built.log.c_str());
            return 1;
        }
        const bool fast = b.sources[0] == "loop_fast.S";
        const long code =
            fast ? fast_form_bytes(built.elf) : code_bytes(built.elf, b.level64 ? kLevel64Symbols : kLevelSymbols);
        Row row{b.name, {}, {}, code, 0, {}};
        if (b.sources[1] == c_routine && c_data == 0) c_data = data_bytes(built.elf);
        if (!measure(row, built.hex, cases, &classes, &reference, b.part, b.level64)) return 1;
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

    std::size_t other = 0;
    for (int fast = 0; fast < 2; ++fast) {
        const std::vector<LevelCall>& gas = rows[fast].class_calls;
        const std::vector<LevelCall>& avra = avra_forms[fast].class_calls;
        std::size_t form_other = gas.size() == avra.size() ? 0 : 1;
        for (std::size_t i = 0; i < gas.size() && i < avra.size(); ++i)
            if (gas[i].cycles != avra[i].cycles) ++form_other;
        std::printf("GNU as routine%s: cycles %s the avra routine's for every class of x (%zu x)\n",
                    fast ? ", fast form" : "", form_other == 0 ? "equal" : "DIFFER FROM", classes.size());
        other += form_other;
    }
    std::printf("cases: %zu x, every class: %zu x; tables and constants in flash: %ld bytes from the C file\n"
                "code: the routine's symbols (avra: its words; the fast form: its section, from\n"
                "varnel_fast_code; varnel_level64: its own, besides varnel_level's);\n"
                "avr-libc: firmware less one with a stub function. The ATmega2560's rcall and ret take one cycle\n"
                "more each than the ATmega328P's\n",
                cases.size(), classes.size(), c_data);
    return other == 0 ? 0 : 1;
}
