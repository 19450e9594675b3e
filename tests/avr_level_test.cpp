// SPDX-License-Identifier: MIT
// varnel_level on a simulated AVR, in both forms (the default and the fast
// one), in every variant (MUL, no MUL, ELPM) and on each part it is built
// for: every result equals the portable C reference
// bit for bit, lies within 3/256 dB of the exact level, and keeps the
// routine's register and memory rules, over every class of input.
#include "avr_gcc.hpp"
#include "avr_sim.hpp"
#include "firmware_sim.hpp"
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/test_support.hpp"
#include "support/first_faults.hpp"
#include "support/level_calls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace varnel_test {
namespace {

using varnel_sim::AvrPart;
using varnel_sim::DriverLayout;
using varnel_sim::LevelCall;

constexpr double kMaxError = 3.0;            // in 1/256 dB
constexpr std::uint32_t kFlash64K = 0x10000; // the first byte lpm cannot reach

// The exact level of x in 1/256 dB relative to x0dB = db0^2.
double exact_level(std::uint32_t x, std::int32_t db0) {
    return 2560.0 * std::log10(static_cast<double>(x) / (static_cast<double>(db0) * db0));
}

// Holds each call to the reference, the error bound and the interface rules;
// reports the first ten calls that miss in detail.
void expect_reference_results(const std::vector<LevelCall>& calls, std::int32_t db0) {
    const varnel_level_tables tables = varnel::level_tables_for(db0);
    varnel_test::FirstFaults failures;
    double worst = 0;
    for (const LevelCall& c : calls) {
        const std::int16_t reference = varnel_reference_level(c.x, &tables);
        const double err = c.x == 0 ? 0.0 : c.level - exact_level(c.x, db0);
        if (std::fabs(err) > std::fabs(worst)) worst = err;
        const bool ok = c.level == reference && std::fabs(err) <= kMaxError && c.fault.empty() &&
                        (c.x != 0 || c.level == -32768);
        if (!ok) {
            failures.add() << "x=" << c.x << " avr=" << c.level << " reference=" << reference << " error=" << err
                           << " " << c.fault;
        }
    }
    EXPECT_EQ(0u, failures.count()) << "of " << calls.size() << " x";
    EXPECT_LE(std::fabs(worst), kMaxError);
}

// Where the tables must have landed for a run to show what it is meant to.
enum class Placement { low, high, across_64k };

// One way the avra spelling is built: part, variant, where the tables go
// and the form of the routine.
struct AvraVariant {
    const char* name;
    AvrPart part;
    bool no_mul;
    std::uint32_t code_at; // see DriverLayout
    Placement tables;
    bool fast = false; // .equ VARNEL_FAST = 1
};

void PrintTo(const AvraVariant& v, std::ostream* os) { *os << v.name; }

const AvraVariant kAvraVariants[] = {
    {"ATmega328P", AvrPart::atmega328p, false, 0, Placement::low},
    {"ATmega328P_NoMul", AvrPart::atmega328p, true, 0, Placement::low},
    {"ATtiny85_NoMul", AvrPart::attiny85, true, 0, Placement::low},
    {"ATmega2560_TablesLow", AvrPart::atmega2560, false, 0, Placement::low},
    {"ATmega2560_TablesAbove64K", AvrPart::atmega2560, false, kFlash64K + 0x400, Placement::high},
    {"ATmega2560_TablesAcross64K", AvrPart::atmega2560, false, kFlash64K - 0x80, Placement::across_64k},
    {"ATmega328P_Fast", AvrPart::atmega328p, false, 0, Placement::low, true},
    {"ATmega328P_NoMul_Fast", AvrPart::atmega328p, true, 0, Placement::low, true},
    {"ATtiny85_NoMul_Fast", AvrPart::attiny85, true, 0, Placement::low, true},
    {"ATmega2560_TablesLow_Fast", AvrPart::atmega2560, false, 0, Placement::low, true},
    {"ATmega2560_TablesAbove64K_Fast", AvrPart::atmega2560, false, kFlash64K + 0x400, Placement::high, true},
    {"ATmega2560_TablesAcross64K_Fast", AvrPart::atmega2560, false, kFlash64K - 0x80, Placement::across_64k, true},
};

// Assembles the driver for the variant with the tables for db0 and runs it on
// xs, after checking that the tables lie where the variant wants them.
std::vector<LevelCall> run_avra_variant(const AvraVariant& v, std::int32_t db0, const std::vector<std::uint32_t>& xs) {
    TempDir dir;
    write_file(dir.path() / "tables.inc", include_text(db0, 65535));
    DriverLayout layout;
    layout.part = v.part;
    layout.tables = "tables.inc";
    layout.no_mul = v.no_mul;
    layout.code_at = v.code_at;
    layout.fast = v.fast;
    const varnel_sim::Assembly a = varnel_sim::assemble_driver(dir.path(), layout);
    if (!a.ok) {
        ADD_FAILURE() << a.log;
        return {};
    }
    EXPECT_EQ("", a.warnings);
    const auto symbols = varnel_sim::read_map(a.map);
    const std::uint32_t first = 2 * symbols.at("Tvarnelp1"), end = first + 302;
    switch (v.tables) {
    case Placement::low:
        EXPECT_LE(end, kFlash64K) << "tables at " << first;
        break;
    case Placement::high:
        EXPECT_GE(first, kFlash64K) << "tables at " << first;
        break;
    case Placement::across_64k:
        EXPECT_TRUE(first < kFlash64K && end > kFlash64K) << "tables at " << first;
        break;
    }
    std::string error;
    std::vector<LevelCall> calls = varnel_sim::simulate_calls(
        v.part, a.hex, xs, true, error, v.fast ? varnel_sim::fast_form_also_kept(v.part) : std::vector<int>{});
    EXPECT_EQ("", error);
    EXPECT_EQ(xs.size(), calls.size());
    return calls;
}

class AvraRoutine : public ::testing::TestWithParam<std::tuple<AvraVariant, std::int32_t>> {};

TEST_P(AvraRoutine, MatchesTheReferenceOverEveryClass) {
    const auto& [variant, db0] = GetParam();
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const std::vector<LevelCall> calls = run_avra_variant(variant, db0, xs);
    ASSERT_EQ(xs.size(), calls.size());
    expect_reference_results(calls, db0);
}

INSTANTIATE_TEST_SUITE_P(Variants, AvraRoutine,
                         ::testing::Combine(::testing::ValuesIn(kAvraVariants), ::testing::Values(1280, 20000, 65535)),
                         [](const ::testing::TestParamInfo<std::tuple<AvraVariant, std::int32_t>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::to_string(std::get<1>(p.param));
                         });

// Further db0 on the shorter list: tables whose constants and words have other
// signs and carries.
TEST(AvraRoutine, MatchesTheReferenceOnTheCaseListForOtherDb0) {
    const std::vector<std::uint32_t> cases = varnel_sim::level_cases();
    for (const AvraVariant& v : kAvraVariants) {
        for (std::int32_t db0 : {3001, 46341}) {
            SCOPED_TRACE(std::string(v.name) + ", db0=" + std::to_string(db0));
            expect_reference_results(run_avra_variant(v, db0, cases), db0);
        }
    }
}

// The GNU spelling where avr-gcc picks the variant by itself: without MUL on
// the ATtiny85, with ELPM on the ATmega2560 (here with 64 KB of other
// program-memory data linked before the tables, which pushes them above
// 64 KB). Same results as the reference and the same cycles as the avra
// spelling of that variant.
struct GnuVariant {
    const char* name;
    AvrPart part;
    std::uint32_t data_before_tables; // bytes of .progmem.data linked first
    const AvraVariant* avra;          // the avra build with the same code
    const char* routine;              // the entry called: the form
};

void PrintTo(const GnuVariant& v, std::ostream* os) { *os << v.name; }

const GnuVariant kGnuVariants[] = {
    {"ATtiny85", AvrPart::attiny85, 0, &kAvraVariants[2], "varnel_level"},
    {"ATmega2560_TablesAbove64K", AvrPart::atmega2560, kFlash64K, &kAvraVariants[4], "varnel_level"},
    {"ATmega328P_Fast", AvrPart::atmega328p, 0, &kAvraVariants[6], "varnel_level_fast"},
    {"ATtiny85_Fast", AvrPart::attiny85, 0, &kAvraVariants[8], "varnel_level_fast"},
    {"ATmega2560_TablesAbove64K_Fast", AvrPart::atmega2560, kFlash64K, &kAvraVariants[10], "varnel_level_fast"},
};

class GnuRoutine : public ::testing::TestWithParam<std::tuple<GnuVariant, std::int32_t>> {};

TEST_P(GnuRoutine, MatchesTheReferenceAndTheAvraCycles) {
    const auto& [variant, db0] = GetParam();
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    TempDir dir;
    std::string error;
    write_file(dir.path() / "tables.S", varnel_sim::tables_file(VARNEL_EXE, "gas", db0, 65535, error));
    ASSERT_EQ("", error);
    write_file(dir.path() / "loop.S", varnel_sim::gcc_driver_source(variant.routine));
    std::vector<std::string> sources = {"loop.S", varnel_sim::project_files().routine_s.string()};
    if (variant.data_before_tables != 0) {
        write_file(dir.path() / "other_data.S", "\t.section .progmem.data,\"a\",@progbits\n\t.space " +
                                                    std::to_string(variant.data_before_tables) + "\n");
        sources.push_back("other_data.S");
    }
    sources.push_back("tables.S");
    const varnel_sim::GccBuild build =
        varnel_sim::build_with_avr_gcc(dir.path(), "gnu", sources, {"-Wa,--fatal-warnings"}, variant.part);
    ASSERT_TRUE(build.ok) << build.log;
    EXPECT_EQ("", build.warnings);
    const auto symbols = varnel_sim::read_elf_symbols(build.elf);
    ASSERT_EQ(1u, symbols.count("Tvarnelp1"));
    if (variant.data_before_tables != 0) {
        EXPECT_GE(symbols.at("Tvarnelp1").value, kFlash64K);
    }

    const std::vector<LevelCall> calls =
        varnel_sim::simulate_calls(variant.part, build.hex, xs, true, error,
                                   variant.avra->fast ? varnel_sim::fast_form_also_kept(variant.part) : std::vector<int>{});
    ASSERT_EQ("", error);
    ASSERT_EQ(xs.size(), calls.size());
    expect_reference_results(calls, db0);

    const std::vector<LevelCall> avra_calls = run_avra_variant(*variant.avra, db0, xs);
    ASSERT_EQ(xs.size(), avra_calls.size());
    varnel_test::expect_same_cycles(calls, avra_calls);
}

INSTANTIATE_TEST_SUITE_P(Variants, GnuRoutine,
                         ::testing::Combine(::testing::ValuesIn(kGnuVariants), ::testing::Values(1280, 20000, 65535)),
                         [](const ::testing::TestParamInfo<std::tuple<GnuVariant, std::int32_t>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::to_string(std::get<1>(p.param));
                         });

// The classes hold every x below 2^16 and, for two and three bytes dropped,
// each combination of the bits the routine reads exactly once, with the bits
// it must ignore both clear and set somewhere.
TEST(LevelClasses, CoverEveryCombinationOfTheBitsRead) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    std::set<std::tuple<int, std::uint32_t>> read;
    std::uint32_t below = 0;
    bool ignored_clear[4] = {}, ignored_set[4] = {};
    for (std::uint32_t x : xs) {
        if (x < 65536) {
            ASSERT_EQ(below, x) << "x below 2^16 missing or out of order";
            ++below;
            continue;
        }
        const int dropped = x >> 24 ? 3 : 2;
        const int low_bits = 8 * (dropped - 1) - 3;
        const std::uint32_t ignored = x & ((1u << low_bits) - 1);
        ignored_clear[dropped] |= ignored == 0;
        ignored_set[dropped] |= ignored == (1u << low_bits) - 1;
        EXPECT_TRUE(read.emplace(dropped, x >> low_bits).second) << "x=" << x << " repeats a class";
    }
    EXPECT_EQ(65536u, below);
    for (int dropped = 2; dropped <= 3; ++dropped) {
        SCOPED_TRACE("bytes dropped: " + std::to_string(dropped));
        EXPECT_TRUE(ignored_clear[dropped]);
        EXPECT_TRUE(ignored_set[dropped]);
        const int low_bits = 8 * (dropped - 1) - 3;
        for (std::uint32_t lead = 1; lead < 256; ++lead)
            for (std::uint32_t rest = 0; rest < 2048; ++rest) {
                const std::uint32_t top = lead << 11 | rest;
                if (read.count({dropped, top}) == 0) {
                    ADD_FAILURE() << "no x with bits " << (top << low_bits) << " and below";
                    return;
                }
            }
    }
}

// The assembler example of doc/avra.md, taken from the page itself, is a
// complete program: avra assembles it with the file varnel writes, the tables
// lie past the interrupt vectors, and run from reset it stores the level of
// x = 10 * 1280^2, the reference word and +10 dB within the error bound.
TEST(ReadmeExample, AssemblesAndStoresTheLevel) {
    const std::string readme = read_file(std::string(VARNEL_DOC_DIR) + "/avra.md");
    const std::size_t section = readme.find("# From avra\n");
    ASSERT_NE(std::string::npos, section);
    const std::size_t begin = readme.find("```asm\n", section);
    ASSERT_NE(std::string::npos, begin);
    const std::size_t end = readme.find("```\n", begin + 7);
    ASSERT_NE(std::string::npos, end);
    TempDir dir;
    write_file(dir.path() / "level.asm", readme.substr(begin + 7, end - begin - 7));
    const ProcessResult gen = run_process({VARNEL_EXE, "1280", "65535"}, dir.path());
    ASSERT_EQ(0, gen.status) << gen.out;
    const varnel_sim::Assembly a = varnel_sim::assemble(dir.path(), "level.asm");
    ASSERT_TRUE(a.ok) << a.log;
    EXPECT_EQ("", a.warnings);
    const auto symbols = varnel_sim::read_map(a.map);
    ASSERT_EQ(1u, symbols.count("INT_VECTORS_SIZE"));
    EXPECT_GE(symbols.at("Tvarnelp1"), symbols.at("INT_VECTORS_SIZE")) << "tables among the interrupt vectors";
    ASSERT_EQ(1u, symbols.count("level"));

    const varnel_sim::FirmwareEnd run = varnel_sim::run_to_end(AvrPart::atmega328p, a.hex, 100000);
    ASSERT_EQ("", run.error);
    const std::uint32_t at = symbols.at("level");
    ASSERT_LT(at + 1, run.data.size());
    const auto level = static_cast<std::int16_t>(run.data[at] | run.data[at + 1] << 8);
    const varnel_level_tables tables = varnel::level_tables_for(1280);
    EXPECT_EQ(varnel_reference_level(16384000, &tables), level);
    EXPECT_NEAR(2560.0, level, kMaxError);
}

// Without the tables file avra stops at the first name of that file the
// routine uses, on a line whose comment names the command that writes the
// file, in each form and each variant; doc/avra.md quotes avra's message for
// the default form as avra prints it for the derived varnel_level.inc.
TEST(AvraRoutine, WithoutTheTablesStopsOnALineNamingTheCommand) {
    const std::string page = read_file(std::string(VARNEL_DOC_DIR) + "/avra.md");
    const std::regex error_line(R"(([^\s]*varnel_level\.inc)\((\d+)\) : Error   : ([^\n]*))");
    for (const AvraVariant& v : kAvraVariants) {
        SCOPED_TRACE(v.name);
        TempDir dir;
        write_file(dir.path() / "tables.inc", "");
        DriverLayout layout;
        layout.part = v.part;
        layout.tables = "tables.inc";
        layout.no_mul = v.no_mul;
        layout.fast = v.fast;
        const varnel_sim::Assembly a = varnel_sim::assemble_driver(dir.path(), layout);
        ASSERT_FALSE(a.ok);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(a.log, m, error_line)) << a.log;
        const std::string inc = read_file(m[1].str());
        const int number = std::stoi(m[2].str());
        std::istringstream lines(inc);
        std::string line;
        for (int n = 0; n < number && std::getline(lines, line);) ++n;
        EXPECT_NE(std::string::npos, line.find("varnel DB0 DBMAX log.txt")) << "line " << number << ": " << line;
        // The first name of the tables file that each form reads, as the routine's header says.
        const char* first_name = v.fast ? "Tvarnelp1" : "VARNEL_byc1";
        EXPECT_NE(std::string::npos, m[3].str().find(first_name)) << m[3].str();
        const std::string quoted = "varnel_level.inc(" + m[2].str() + ") : Error   : " + m[3].str() + "\n";
        if (!v.fast && v.part == AvrPart::atmega328p && !v.no_mul) {
            EXPECT_NE(std::string::npos, page.find(quoted)) << "doc/avra.md does not quote " << quoted;
        }
    }
}

// A stand-in for the routine, the part it runs on, and the fault the
// interface check must report ("" for none).
struct InterfaceCase {
    const char* reason;
    AvrPart part;
    const char* body;
    const char* fault;
    bool fast = false; // held to the fast form's rules
};

// The interface checks would catch a routine that breaks a rule, and pass one
// that keeps them all, on each part (the return address is 3 bytes with a
// 22-bit program counter).
TEST(AvrLevel, InterfaceFaultsAreSeen) {
    const InterfaceCase cases[] = {
        {"a bare ret keeps every rule", AvrPart::atmega328p, "", ""},
        {"a bare ret keeps every rule", AvrPart::attiny85, "", ""},
        {"a bare ret keeps every rule, 3-byte return address", AvrPart::atmega2560, "", ""},
        {"r1 left set", AvrPart::atmega328p, "\tldi\tr16, 1\n\tmov\tr1, r16\n", "r1 not zero"},
        {"r2 written", AvrPart::atmega328p, "\tinc\tr2\n", "r2 changed"},
        {"r17 written", AvrPart::atmega328p, "\tinc\tr17\n", "r17 changed"},
        {"r20 written", AvrPart::atmega328p, "\tinc\tr20\n", "r20 changed"},
        {"r21 written", AvrPart::attiny85, "\tinc\tr21\n", "r21 changed"},
        {"r28 written", AvrPart::atmega328p, "\tinc\tr28\n", "r28 changed"},
        {"r29 written", AvrPart::atmega328p, "\tinc\tr29\n", "r29 changed"},
        {"SRAM stored", AvrPart::atmega328p, "\tsts\t0x200, r16\n", "SRAM 512 written"},
        {"SRAM stored", AvrPart::attiny85, "\tsts\t0x100, r16\n", "SRAM 256 written"},
        {"a push below the return address", AvrPart::atmega2560, "\tpush\tr16\n\tpop\tr16\n", "written"},
        {"RAMPZ written", AvrPart::atmega2560, "\tinc\tr16\n\tout\tRAMPZ, r16\n", "RAMPZ changed"},
        {"r18 and r19 may change in the default form", AvrPart::atmega328p, "\tinc\tr18\n\tinc\tr19\n", ""},
        {"r18 written by the fast form", AvrPart::atmega328p, "\tinc\tr18\n", "r18 changed", true},
        {"r19 written by the fast form", AvrPart::attiny85, "\tinc\tr19\n", "r19 changed", true},
        {"a bare ret keeps the fast form's rules", AvrPart::atmega2560, "", "", true},
    };
    for (const InterfaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " on the " + varnel_sim::part_info(c.part).name);
        TempDir dir;
        write_file(dir.path() / "tables.inc", include_text(1280, 65535));
        write_file(dir.path() / "varnel_level.inc", std::string("varnel_level:\n") + c.body + "\tret\n");
        DriverLayout layout;
        layout.part = c.part;
        layout.tables = "tables.inc";
        const varnel_sim::Assembly a = varnel_sim::assemble_driver(dir.path(), layout);
        ASSERT_TRUE(a.ok) << a.log;
        std::string error;
        const std::vector<LevelCall> calls = varnel_sim::simulate_calls(
            c.part, a.hex, {1, 2}, true, error, c.fast ? varnel_sim::fast_form_also_kept(c.part) : std::vector<int>{});
        ASSERT_EQ("", error);
        ASSERT_EQ(2u, calls.size());
        for (const LevelCall& call : calls) {
            if (*c.fault == '\0') {
                EXPECT_EQ("", call.fault);
            } else {
                EXPECT_NE(std::string::npos, call.fault.find(c.fault)) << call.fault;
            }
        }
    }
}

} // namespace
} // namespace varnel_test
