// SPDX-License-Identifier: MIT
// The ways in, held to each other in the simulator: the avra routine, the GNU
// assembler routine (bare and called from C built by avr-gcc), the portable C
// function built by avr-gcc, and the same C function on the host return the
// same word for every class of input x, on the ATmega328P and, from C, on the
// ATtiny85 and the ATmega2560. The C caller also checks that the routine keeps
// what avr-gcc code relies on, under -O2, -flto, --relax, --gc-sections and
// from C++; both spellings of the routine are the same machine code; and the
// avr-gcc example builds with make and measures its tone.
#include "support/test_support.hpp"

#include "avr_gcc.hpp"
#include "avr_sim.hpp"
#include "firmware_sim.hpp"
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/first_faults.hpp"
#include "support/level_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

namespace varnel_test {
namespace {

using varnel_sim::AvrPart;
using varnel_sim::GccBuild;
using varnel_sim::LevelCall;
using varnel_sim::ProbeCall;

const fs::path kProbeSource = fs::path(VARNEL_TEST_FIRMWARE_DIR) / "level_probe.c";
const fs::path kLevel64ProbeSource = fs::path(VARNEL_TEST_FIRMWARE_DIR) / "level64_probe.c";
const fs::path kReadConstantsSource = fs::path(VARNEL_TEST_FIRMWARE_DIR) / "read_constants.c";
constexpr std::uint32_t kFlash64K = 0x10000; // the first byte LPM cannot reach

// A program built around level_probe.c, and where its varnel_probe lies.
struct ProbeFirmware {
    GccBuild build;
    std::uint32_t probe = 0;
};

// Builds level_probe.c (as C, or as C++ with cxx) for the part with the given
// routine sources and flags; fails the test on any compiler output.
ProbeFirmware build_probe(const fs::path& dir, const std::string& name, const std::vector<std::string>& routine,
                          std::vector<std::string> flags, bool cxx = false, AvrPart part = AvrPart::atmega328p,
                          const fs::path& probe_source = kProbeSource) {
    ProbeFirmware f;
    std::vector<std::string> sources;
    if (cxx) sources = {"-x", "c++", probe_source.string(), "-x", "none"};
    else sources = {probe_source.string()};
    sources.insert(sources.end(), routine.begin(), routine.end());
    flags.insert(flags.end(), {"-Wall", "-Wextra", "-Werror"});
    f.build = varnel_sim::build_with_avr_gcc(dir, name, sources, flags, part, cxx);
    if (!f.build.ok) {
        ADD_FAILURE() << f.build.log;
        return f;
    }
    EXPECT_EQ("", f.build.warnings) << f.build.log;
    const auto symbols = varnel_sim::read_elf_symbols(f.build.elf);
    const auto probe = symbols.find("varnel_probe");
    if (probe == symbols.end()) {
        ADD_FAILURE() << "no varnel_probe in " << f.build.elf;
        f.build.ok = false;
        return f;
    }
    f.probe = varnel_sim::data_address(probe->second);
    return f;
}

// Writes the tables file of the varnel executable for db0/65535 into dir.
void write_tables(const fs::path& dir, const std::string& format, std::int32_t db0, const std::string& name) {
    std::string error;
    const std::string text = varnel_sim::tables_file(VARNEL_EXE, format, db0, 65535, error);
    ASSERT_EQ("", error);
    write_file(dir / name, text);
}

// The results of one way in, checked against the host reference: at most ten
// differences are reported in full, with how many there were in all.
void expect_reference_levels(const char* way, const std::vector<std::uint32_t>& xs,
                             const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& levels,
                             const std::vector<std::string>& faults) {
    SCOPED_TRACE(way);
    ASSERT_EQ(xs.size(), levels.size());
    varnel_test::FirstFaults wrong;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const bool fault = !faults.empty() && !faults[i].empty();
        if (levels[i] == reference[i] && !fault) continue;
        wrong.add() << "x=" << xs[i] << " level=" << levels[i] << " reference=" << reference[i]
                    << (fault ? " fault: " + faults[i] : "");
    }
    EXPECT_EQ(0u, wrong.count()) << "of " << xs.size() << " x";
}

// What went wrong in a call, "" when nothing: the simulator's words for a
// routine called directly, the probe's fault bits for one called from C.
std::string fault_of(const LevelCall& c) { return c.fault; }
std::string fault_of(const ProbeCall& c) {
    return c.fault == 0 ? "" : std::string(c.fault & 1 ? "call-saved register changed; " : "") +
                                   (c.fault & 2 ? "r1 not zero; " : "");
}

// The levels and the faults of simulated calls (LevelCall or ProbeCall), in order.
template <class Call>
std::vector<std::int16_t> levels_of(const std::vector<Call>& calls) {
    std::vector<std::int16_t> v;
    for (const Call& c : calls) v.push_back(c.level);
    return v;
}

template <class Call>
std::vector<std::string> faults_of(const std::vector<Call>& calls) {
    std::vector<std::string> v;
    for (const Call& c : calls) v.push_back(fault_of(c));
    return v;
}

std::vector<std::int16_t> reference_levels(std::int32_t db0, const std::vector<std::uint32_t>& xs) {
    const varnel_level_tables tables = varnel::level_tables_for(db0);
    std::vector<std::int16_t> v;
    v.reserve(xs.size());
    for (std::uint32_t x : xs) v.push_back(varnel_reference_level(x, &tables));
    return v;
}

class EveryWayIn : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(EveryWayIn, ReturnsTheReferenceWordForEveryClassOfX) {
    const std::int32_t db0 = GetParam();
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const std::vector<std::int16_t> reference = reference_levels(db0, xs);
    TempDir dir;
    write_tables(dir.path(), "avra", db0, "tables.inc");
    write_tables(dir.path(), "gas", db0, "tables.S");
    write_tables(dir.path(), "c", db0, "tables.c");
    const std::string routine_s = varnel_sim::project_files().routine_s.string();
    std::string error;

    // Each form: the default and the fast one.
    const struct {
        const char* name;
        bool fast;
        const char* routine; // its entry for avr-gcc
    } forms[] = {{"default form", false, "varnel_level"}, {"fast form", true, "varnel_level_fast"}};
    int n = 0;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // The avra routine, with registers set and checked around a bare call.
        varnel_sim::DriverLayout layout;
        layout.tables = "tables.inc";
        layout.fast = form.fast;
        const varnel_sim::Assembly avra = varnel_sim::assemble_driver(dir.path(), layout);
        ASSERT_TRUE(avra.ok) << avra.log;
        const std::vector<int> also_kept = form.fast ? varnel_sim::fast_form_also_kept(AvrPart::atmega328p) : std::vector<int>{};
        const std::vector<LevelCall> avra_calls =
            varnel_sim::simulate_calls(AvrPart::atmega328p, avra.hex, xs, true, error, also_kept);
        ASSERT_EQ("", error);
        expect_reference_levels("avra routine", xs, reference, levels_of(avra_calls), faults_of(avra_calls));

        // The GNU assembler routine, called the same way: also the same cycles for each x.
        write_file(dir.path() / "loop.S", varnel_sim::gcc_driver_source(form.routine));
        const GccBuild bare = varnel_sim::build_with_avr_gcc(dir.path(), "bare", {"loop.S", routine_s, "tables.S"},
                                                             {"-Wa,--fatal-warnings"});
        ASSERT_TRUE(bare.ok) << bare.log;
        const std::vector<LevelCall> bare_calls =
            varnel_sim::simulate_calls(AvrPart::atmega328p, bare.hex, xs, true, error, also_kept);
        ASSERT_EQ("", error);
        expect_reference_levels("GNU assembler routine", xs, reference, levels_of(bare_calls), faults_of(bare_calls));
        varnel_test::expect_same_cycles(bare_calls, avra_calls);

        // The GNU assembler routine and the C function (one form only: on AVR
        // the fast form is the assembler one), each called from C built with -Os.
        const struct {
            const char* way;
            std::vector<std::string> sources;
            bool both_forms;
        } from_c[] = {
            {"GNU assembler routine called from C, -Os", {routine_s, "tables.S"}, true},
            {"C function built by avr-gcc -Os", {varnel_sim::project_files().c_routine.string(), "tables.c"}, false},
        };
        for (const auto& way : from_c) {
            if (form.fast && !way.both_forms) continue;
            const ProbeFirmware f = build_probe(dir.path(), "probe" + std::to_string(n++), way.sources,
                                                {"-Os", std::string("-DVARNEL_PROBE_LEVEL=") + form.routine});
            ASSERT_TRUE(f.build.ok);
            const std::vector<ProbeCall> calls =
                varnel_sim::simulate_probe_calls(AvrPart::atmega328p, f.build.hex, f.probe, xs, error);
            ASSERT_EQ("", error);
            expect_reference_levels(way.way, xs, reference, levels_of(calls), faults_of(calls));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Db0, EveryWayIn, ::testing::Values(1280, 20000, 65535),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) { return std::to_string(p.param); });

// The flag that makes level_probe.c call the fast form.
const char* const kCallFast = "-DVARNEL_PROBE_LEVEL=varnel_level_fast";

// How the C caller is built: each must give the host reference for every
// class of x and report no broken register rule. The sections build is how
// Arduino and many makefiles link: unused sections dropped, link-time
// optimisation on.

struct CallerBuild {
    const char* name;
    std::vector<std::string> flags;
    bool cxx;
};

void PrintTo(const CallerBuild& b, std::ostream* os) { *os << b.name; }

class CalledFromC : public ::testing::TestWithParam<CallerBuild> {};

TEST_P(CalledFromC, KeepsCallSavedRegistersAndGivesTheReference) {
    const CallerBuild& b = GetParam();
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const std::vector<std::int16_t> reference = reference_levels(1280, xs);
    TempDir dir;
    write_tables(dir.path(), "gas", 1280, "tables.S");
    const ProbeFirmware f =
        build_probe(dir.path(), "probe", {varnel_sim::project_files().routine_s.string(), "tables.S"}, b.flags, b.cxx);
    ASSERT_TRUE(f.build.ok);
    std::string error;
    const std::vector<ProbeCall> calls =
        varnel_sim::simulate_probe_calls(AvrPart::atmega328p, f.build.hex, f.probe, xs, error);
    ASSERT_EQ("", error);
    expect_reference_levels(b.name, xs, reference, levels_of(calls), faults_of(calls));

    // Each form lies in a section of its own: a link that drops unused
    // sections keeps only the form called.
    if (std::find(b.flags.begin(), b.flags.end(), "-Wl,--gc-sections") != b.flags.end()) {
        const bool fast = std::find(b.flags.begin(), b.flags.end(), kCallFast) != b.flags.end();
        const auto symbols = varnel_sim::read_elf_symbols(f.build.elf);
        EXPECT_EQ(fast ? 0u : 1u, symbols.count("varnel_level"));
        EXPECT_EQ(fast ? 1u : 0u, symbols.count("varnel_level_fast"));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CalledFromC,
                         ::testing::Values(CallerBuild{"C_Os", {"-Os"}, false},
                                           CallerBuild{"C_O2", {"-O2"}, false},
                                           CallerBuild{"C_Os_lto", {"-Os", "-flto"}, false},
                                           CallerBuild{"C_Os_relax", {"-Os", "-mrelax", "-Wl,--relax"}, false},
                                           CallerBuild{"C_Os_gc_sections", {"-Os", "-flto", "-ffunction-sections",
                                                                             "-fdata-sections", "-Wl,--gc-sections"},
                                                       false},
                                           CallerBuild{"C_Os_gc_sections_fast",
                                                       {"-Os", "-flto", "-ffunction-sections", "-fdata-sections",
                                                        "-Wl,--gc-sections", kCallFast},
                                                       false},
                                           CallerBuild{"C_O2_fast", {"-O2", kCallFast}, false},
                                           CallerBuild{"Cxx_Os", {"-Os"}, true},
                                           CallerBuild{"Cxx_Os_lto_relax", {"-Os", "-flto", "-mrelax", "-Wl,--relax"}, true}),
                         [](const ::testing::TestParamInfo<CallerBuild>& p) { return std::string(p.param.name); });

// Parts with other cores, from C: the ATtiny85 has no MUL (avr-gcc picks the
// routine's shift-and-add product; MUL would not assemble), the ATmega2560
// has more than 64 KB of flash (ELPM and RAMPZ) and a 22-bit program counter.
// The GNU routine and the C function, each called from C built with -Os, give
// the host reference for every class of x.
struct OtherPart {
    const char* name;
    AvrPart part;
};
void PrintTo(const OtherPart& p, std::ostream* os) { *os << p.name; }

class OtherPartsFromC : public ::testing::TestWithParam<OtherPart> {};

TEST_P(OtherPartsFromC, GiveTheReference) {
    const AvrPart part = GetParam().part;
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const std::vector<std::int16_t> reference = reference_levels(1280, xs);
    TempDir dir;
    write_tables(dir.path(), "gas", 1280, "tables.S");
    write_tables(dir.path(), "c", 1280, "tables.c");
    const struct {
        const char* way;
        std::vector<std::string> sources;
        std::vector<std::string> flags;
    } ways[] = {
        {"GNU assembler routine", {varnel_sim::project_files().routine_s.string(), "tables.S"}, {"-Os"}},
        {"GNU assembler routine, fast form", {varnel_sim::project_files().routine_s.string(), "tables.S"},
         {"-Os", kCallFast}},
        {"C function", {varnel_sim::project_files().c_routine.string(), "tables.c"}, {"-Os"}},
    };
    int n = 0;
    for (const auto& way : ways) {
        const ProbeFirmware f =
            build_probe(dir.path(), "probe" + std::to_string(n++), way.sources, way.flags, false, part);
        ASSERT_TRUE(f.build.ok);
        std::string error;
        const std::vector<ProbeCall> calls = varnel_sim::simulate_probe_calls(part, f.build.hex, f.probe, xs, error);
        ASSERT_EQ("", error);
        expect_reference_levels(way.way, xs, reference, levels_of(calls), faults_of(calls));
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, OtherPartsFromC,
                         ::testing::Values(OtherPart{"attiny85", AvrPart::attiny85},
                                           OtherPart{"atmega2560", AvrPart::atmega2560}),
                         [](const ::testing::TestParamInfo<OtherPart>& p) { return std::string(p.param.name); });

// The C function on the ATmega2560 (ELPM): with the tables where the linker
// puts them, low in flash, and with 64 KB of other program-memory data
// linked first, which pushes the tables and the constants above 64 KB, where
// only far reads reach them. varnel_level and varnel_level64 give the host
// reference for every class of x.
struct FarPlacement {
    const char* name;
    std::uint32_t data_before_tables; // bytes of .progmem.data linked first
};
void PrintTo(const FarPlacement& p, std::ostream* os) { *os << p.name; }

class CFunctionOnTheAtmega2560 : public ::testing::TestWithParam<std::tuple<FarPlacement, std::int32_t>> {};

TEST_P(CFunctionOnTheAtmega2560, ReadsTheTablesWhereverTheyLie) {
    const auto& [placement, db0] = GetParam();
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const varnel_level_tables tables = varnel::level_tables_for(db0);
    TempDir dir;
    write_tables(dir.path(), "c", db0, "tables.c");
    std::vector<std::string> routine = {varnel_sim::project_files().c_routine.string()};
    if (placement.data_before_tables != 0) {
        write_file(dir.path() / "other_data.S", "\t.section .progmem.data,\"a\",@progbits\n\t.space " +
                                                    std::to_string(placement.data_before_tables) + "\n");
        routine.push_back("other_data.S");
    }
    routine.push_back("tables.c");
    const struct {
        const char* way;
        const fs::path& source;
        std::int16_t (*reference)(std::uint32_t, const varnel_level_tables&);
    } ways[] = {
        {"varnel_level", kProbeSource,
         [](std::uint32_t x, const varnel_level_tables& t) { return varnel_reference_level(x, &t); }},
        {"varnel_level64 of x * (2^32 + 1)", kLevel64ProbeSource,
         [](std::uint32_t x, const varnel_level_tables& t) {
             return varnel_reference_level64(static_cast<std::uint64_t>(x) << 32 | x, &t);
         }},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const ProbeFirmware f = build_probe(dir.path(), "probe" + std::to_string(n++), routine, {"-Os"}, false,
                                            AvrPart::atmega2560, way.source);
        ASSERT_TRUE(f.build.ok);
        const auto symbols = varnel_sim::read_elf_symbols(f.build.elf);
        for (const char* name : {"Tvarnelp1", "Tvarnelp2", "Tvarnelp3", "VARNEL_byc1", "VARNEL_byc2", "VARNEL_byc3"}) {
            ASSERT_EQ(1u, symbols.count(name)) << name;
            if (placement.data_before_tables != 0) {
                EXPECT_GE(symbols.at(name).value, kFlash64K) << name << " is not above 64 KB";
            } else {
                EXPECT_LT(symbols.at(name).value + symbols.at(name).size, kFlash64K) << name << " is not below 64 KB";
            }
        }
        std::string error;
        const std::vector<ProbeCall> calls =
            varnel_sim::simulate_probe_calls(AvrPart::atmega2560, f.build.hex, f.probe, xs, error);
        ASSERT_EQ("", error);
        std::vector<std::int16_t> reference;
        reference.reserve(xs.size());
        for (std::uint32_t x : xs) reference.push_back(way.reference(x, tables));
        expect_reference_levels(way.way, xs, reference, levels_of(calls), faults_of(calls));
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, CFunctionOnTheAtmega2560,
                         ::testing::Combine(::testing::Values(FarPlacement{"TablesLow", 0},
                                                              FarPlacement{"TablesAbove64K", kFlash64K}),
                                            ::testing::Values(1280, 20000, 65535)),
                         [](const ::testing::TestParamInfo<std::tuple<FarPlacement, std::int32_t>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::to_string(std::get<1>(p.param));
                         });

// varnel_level64 on a part without ELPM gives the host reference too.
TEST(Level64FromC, GivesTheReferenceOnTheAtmega328p) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    const varnel_level_tables tables = varnel::level_tables_for(1280);
    TempDir dir;
    write_tables(dir.path(), "c", 1280, "tables.c");
    const ProbeFirmware f = build_probe(dir.path(), "probe64", {varnel_sim::project_files().c_routine.string(),
                                        "tables.c"}, {"-Os"}, false, AvrPart::atmega328p, kLevel64ProbeSource);
    ASSERT_TRUE(f.build.ok);
    std::string error;
    const std::vector<ProbeCall> calls =
        varnel_sim::simulate_probe_calls(AvrPart::atmega328p, f.build.hex, f.probe, xs, error);
    ASSERT_EQ("", error);
    std::vector<std::int16_t> reference;
    for (std::uint32_t x : xs)
        reference.push_back(varnel_reference_level64(static_cast<std::uint64_t>(x) << 32 | x, &tables));
    expect_reference_levels("varnel_level64", xs, reference, levels_of(calls), faults_of(calls));
}

// The constants of the C tables file on AVR: read as include/varnel.h says
// (pgm_read_word, or far reads on the ATmega2560, here with the constants
// pushed above 64 KB) they give the avra file's values in the simulator; read
// the plain C way, as C or as C++, they do not compile.
TEST(CTablesConstants, ReadAsTheHeaderSaysGiveTheirValues) {
    const IncludeNumbers avra = read_numbers(include_text(20000, 40000));
    const struct {
        const char* reason;
        AvrPart part;
        std::uint32_t data_before_tables;
    } cases[] = {
        {"ATmega328P, pgm_read_word", AvrPart::atmega328p, 0},
        {"ATmega2560, far reads, constants above 64 KB", AvrPart::atmega2560, kFlash64K},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        std::string error;
        write_file(dir.path() / "tables.c", varnel_sim::tables_file(VARNEL_EXE, "c", 20000, 40000, error));
        ASSERT_EQ("", error);
        std::vector<std::string> sources = {kReadConstantsSource.string()};
        if (c.data_before_tables != 0) {
            write_file(dir.path() / "other_data.S", "\t.section .progmem.data,\"a\",@progbits\n\t.space " +
                                                        std::to_string(c.data_before_tables) + "\n");
            sources.push_back("other_data.S");
        }
        sources.push_back("tables.c");
        const std::vector<std::string> flags = {"-std=c99", "-Os", "-Wall", "-Wextra", "-Wpedantic", "-Werror"};
        const GccBuild b =
            varnel_sim::build_with_avr_gcc(dir.path(), "constants" + std::to_string(n++), sources, flags, c.part);
        ASSERT_TRUE(b.ok) << b.log;
        EXPECT_EQ("", b.warnings);
        const auto symbols = varnel_sim::read_elf_symbols(b.elf);
        ASSERT_EQ(1u, symbols.count("VARNEL_db0"));
        if (c.data_before_tables != 0) {
            EXPECT_GE(symbols.at("VARNEL_db0").value, kFlash64K);
        }
        const varnel_sim::FirmwareEnd end = varnel_sim::run_to_end(c.part, b.hex, 100000);
        ASSERT_EQ("", end.error);
        const std::uint8_t* words = end.data.data() + varnel_sim::data_address(symbols.at("varnel_words"));
        const std::uint8_t* dbmax2 = end.data.data() + varnel_sim::data_address(symbols.at("varnel_dbmax2"));
        const char* names[] = {"VARNEL_db0", "VARNEL_dbmax", "VARNEL_sc1m", "VARNEL_sc2m",
                               "VARNEL_byc1", "VARNEL_byc2", "VARNEL_byc3"};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(avra.constants.at(names[k]), words[2 * k] | words[2 * k + 1] << 8) << names[k];
        EXPECT_EQ(avra.constants.at("VARNEL_dbmax2"),
                  static_cast<long long>(dbmax2[0] | dbmax2[1] << 8 | dbmax2[2] << 16 |
                                         static_cast<std::uint32_t>(dbmax2[3]) << 24));
    }
}

TEST(CTablesConstants, APlainReadDoesNotCompile) {
    TempDir dir;
    write_file(dir.path() / "plain.c", "#include \"varnel.h\"\n"
                                       "uint16_t db0(void) { uint16_t v = VARNEL_db0; return v; }\n"
                                       "int16_t byc1(void) { return VARNEL_byc1; }\n"
                                       "int main(void) { return (int)db0() + byc1(); }\n");
    for (const AvrPart part : {AvrPart::atmega328p, AvrPart::atmega2560})
        for (const bool cxx : {false, true}) {
            SCOPED_TRACE(std::string(varnel_sim::part_info(part).name) + (cxx ? " C++" : " C"));
            std::vector<std::string> sources = {"plain.c"};
            if (cxx) sources = {"-x", "c++", "plain.c"};
            const GccBuild b = varnel_sim::build_with_avr_gcc(dir.path(), "plain", sources, {"-c"}, part, cxx);
            EXPECT_FALSE(b.ok) << b.log;
            EXPECT_NE(std::string::npos, b.warnings.find("VARNEL_db0")) << b.log;
            EXPECT_NE(std::string::npos, b.warnings.find("error")) << b.log;
        }
}

// The C caller would see a routine that breaks a rule: stand-ins that return 0
// after changing one register each are reported, one that changes only what
// avr-gcc lets a call change is not.
TEST(CalledFromC, SeesABrokenRegisterRule) {
    const struct {
        const char* reason;
        const char* body;
        std::uint8_t fault;
    } cases[] = {
        {"changes every call-clobbered register only",
         "\tclr\tr0\n\tldi\tr18, 1\n\tldi\tr19, 1\n\tldi\tr20, 1\n\tldi\tr21, 1\n\tldi\tr22, 1\n\tldi\tr23, 1\n"
         "\tldi\tr26, 1\n\tldi\tr27, 1\n\tldi\tr30, 1\n\tldi\tr31, 1\n",
         0},
        {"changes r2", "\tinc\tr2\n", 1},
        {"changes r9", "\tinc\tr9\n", 1},
        {"changes r17", "\tinc\tr17\n", 1},
        {"changes r28", "\tinc\tr28\n", 1},
        {"changes r29", "\tinc\tr29\n", 1},
        {"leaves r1 set", "\tinc\tr1\n", 2},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string name = "standin" + std::to_string(n++);
        write_file(dir.path() / (name + ".S"), std::string("\t.text\n\t.global\tvarnel_level\nvarnel_level:\n") + c.body +
                                                   "\tclr\tr24\n\tclr\tr25\n\tret\n");
        const ProbeFirmware f = build_probe(dir.path(), name, {name + ".S"}, {"-Os"});
        ASSERT_TRUE(f.build.ok);
        std::string error;
        const std::vector<ProbeCall> calls =
            varnel_sim::simulate_probe_calls(AvrPart::atmega328p, f.build.hex, f.probe, {1, 70000, 0xFFFFFFFFu}, error);
        ASSERT_EQ("", error);
        ASSERT_EQ(3u, calls.size());
        for (const ProbeCall& call : calls) {
            EXPECT_EQ(0, call.level);
            EXPECT_EQ(c.fault, call.fault) << "x=" << call.x;
        }
    }
}

// The GNU assembler routine is plain for every assembler check: no warning with
// warnings fatal, its own section, a global function symbol of the size of
// the avra routine.
TEST(GnuRoutine, AssemblesCleanlyIntoItsOwnSection) {
    TempDir dir;
    write_tables(dir.path(), "gas", 1280, "tables.S");
    write_file(dir.path() / "loop.S", varnel_sim::gcc_driver_source());
    const GccBuild b = varnel_sim::build_with_avr_gcc(
        dir.path(), "bare", {"loop.S", varnel_sim::project_files().routine_s.string(), "tables.S"},
        {"-Wa,--fatal-warnings", "-Wl,--fatal-warnings", "-Wl,-Map,bare.map"});
    ASSERT_TRUE(b.ok) << b.log;
    EXPECT_EQ("", b.warnings);
    const auto symbols = varnel_sim::read_elf_symbols(b.elf);
    const std::string map = read_file(dir.path() / "bare.map");
    for (const char* form : {"varnel_level", "varnel_level_fast"}) {
        ASSERT_EQ(1u, symbols.count(form)) << form;
        EXPECT_EQ('T', symbols.at(form).type) << form; // global, in text
        EXPECT_NE(std::string::npos, map.find(std::string(".text.") + form + "\n")) << form << ": no section of its own";
    }

    // The layout the routine names with .equ (avra has no varnel.h) is the
    // one varnel.h names, as the assembler evaluates it.
    const struct {
        const char* name;
        std::uint32_t value;
    } layout_names[] = {{"VARNEL_P1_WORDS", VARNEL_P1_WORDS},
                        {"VARNEL_P2_WORDS", VARNEL_P2_WORDS},
                        {"VARNEL_P3_WORDS", VARNEL_P3_WORDS},
                        {"VARNEL_P2_OFFSET", VARNEL_P2_OFFSET},
                        {"VARNEL_P3_OFFSET", VARNEL_P3_OFFSET},
                        {"VARNEL_K0_OFFSET", 2 * (VARNEL_P1_WORDS - 1)},
                        {"VARNEL_P1_FIRST_STEP", VARNEL_P1_FIRST_STEP},
                        {"VARNEL_P2_FIRST_STEP", VARNEL_P2_FIRST_STEP},
                        {"VARNEL_P3_FIRST_STEP", VARNEL_P3_FIRST_STEP}};
    for (const auto& named : layout_names) {
        ASSERT_EQ(1u, symbols.count(named.name)) << named.name;
        EXPECT_EQ(named.value, symbols.at(named.name).value) << named.name;
    }

    // The avra routine's size: from its label to the loop after it, in words.
    varnel_sim::DriverLayout layout;
    layout.tables = "tables.inc";
    write_tables(dir.path(), "avra", 1280, "tables.inc");
    const varnel_sim::Assembly avra = varnel_sim::assemble_driver(dir.path(), layout);
    ASSERT_TRUE(avra.ok) << avra.log;
    const auto avra_symbols = varnel_sim::read_map(avra.map);
    EXPECT_EQ(2 * (avra_symbols.at("driver_main") - avra_symbols.at("varnel_level")), symbols.at("varnel_level").size);
}

// The two spellings are one routine: built by avra and by avr-gcc with the
// tables at the same address (right after the interrupt vectors in both), the
// routine's bytes are the same, word for word, in each variant and in both
// forms, from the first byte of its code (the fast form's entry lies inside
// its code, at the same place in both).
TEST(GnuRoutine, SameMachineCodeAsTheAvraSpelling) {
    const struct {
        const char* variant;
        AvrPart part;
        bool no_mul;
    } cases[] = {
        {"MUL", AvrPart::atmega328p, false},
        {"no MUL", AvrPart::attiny85, true},
        {"ELPM", AvrPart::atmega2560, false},
    };
    const struct {
        const char* name;
        bool fast;
        const char* entry; // for avr-gcc; avra calls each varnel_level
        const char* code;  // the label of the first byte
    } forms[] = {{"default form", false, "varnel_level", "varnel_level"},
                 {"fast form", true, "varnel_level_fast", "varnel_fast_code"}};
    for (const auto& c : cases) {
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(varnel_sim::part_info(c.part).name) + ", " + c.variant + ", " + form.name);
            TempDir dir;
            write_tables(dir.path(), "avra", 1280, "tables.inc");
            write_tables(dir.path(), "gas", 1280, "tables.S");
            varnel_sim::DriverLayout layout;
            layout.part = c.part;
            layout.tables = "tables.inc";
            layout.no_mul = c.no_mul;
            layout.fast = form.fast;
            const varnel_sim::Assembly avra = varnel_sim::assemble_driver(dir.path(), layout);
            ASSERT_TRUE(avra.ok) << avra.log;
            write_file(dir.path() / "loop.S", varnel_sim::gcc_driver_source(form.entry));
            const GccBuild gas = varnel_sim::build_with_avr_gcc(
                dir.path(), "gas", {"loop.S", varnel_sim::project_files().routine_s.string(), "tables.S"}, {},
                c.part);
            ASSERT_TRUE(gas.ok) << gas.log;

            const auto map = varnel_sim::read_map(avra.map);
            const auto symbols = varnel_sim::read_elf_symbols(gas.elf);
            ASSERT_EQ(2 * map.at("Tvarnelp1"), symbols.at("Tvarnelp1").value) << "the tables lie apart";
            bool avra_ok = false, gas_ok = false;
            const std::vector<std::uint8_t> avra_flash = varnel_sim::read_hex(avra.hex, avra_ok);
            const std::vector<std::uint8_t> gas_flash = varnel_sim::read_hex(gas.hex, gas_ok);
            ASSERT_TRUE(avra_ok && gas_ok);
            ASSERT_EQ(1u, symbols.count(form.code));
            const std::uint32_t avra_at = 2 * map.at(form.code), gas_at = symbols.at(form.code).value;
            const varnel_sim::ElfSymbol& entry = symbols.at(form.entry);
            const std::uint32_t size = entry.value + entry.size - gas_at;
            EXPECT_EQ(2 * (map.at("driver_main") - map.at(form.code)), size);
            EXPECT_EQ(2 * map.at("varnel_level") - avra_at, entry.value - gas_at) << "the entry lies apart";
            ASSERT_LE(avra_at + size, avra_flash.size());
            ASSERT_LE(gas_at + size, gas_flash.size());
            for (std::uint32_t k = 0; k < size; k += 2) {
                const unsigned a = avra_flash[avra_at + k] | avra_flash[avra_at + k + 1] << 8;
                const unsigned g = gas_flash[gas_at + k] | gas_flash[gas_at + k + 1] << 8;
                EXPECT_EQ(a, g) << "word " << k / 2 << " of the routine";
            }
        }
    }
}

// examples/avr-gcc as a user builds it, with plain make, against the files of
// this tree; run until it stops, its sums and levels are read from SRAM.
TEST(LevelMeterExample, BuildsWithMakeAndMeasuresTheTone) {
    const std::string make = VARNEL_MAKE;
    ASSERT_NE("", make) << varnel_sim::missing_tool("make");
    for (std::int32_t db0 : {1280, 3000}) {
        SCOPED_TRACE("DB0=" + std::to_string(db0));
        TempDir dir;
        const fs::path copy = dir.path() / "avr-gcc";
        fs::create_directory(copy);
        // The two files a user copies: anything built in the source folder stays behind.
        for (const char* file : {"Makefile", "main.c"}) fs::copy(fs::path(VARNEL_EXAMPLE_DIR) / file, copy / file);
        const ProcessResult built =
            run_process({make, "DB0=" + std::to_string(db0), std::string("VARNEL=") + VARNEL_EXE,
                         "VARNEL_SHARE=" + varnel_sim::project_files().routine_s.parent_path().string(),
                         "VARNEL_INCLUDE=" + varnel_sim::project_files().include_dir.string()},
                        copy);
        ASSERT_EQ(0, built.status) << built.out << built.err;
        EXPECT_EQ("", built.err);
        ASSERT_TRUE(fs::exists(copy / "level_meter.hex"));

        const varnel_sim::LevelMeterEnd meter =
            varnel_sim::run_level_meter(copy / "level_meter.hex", copy / "level_meter.elf");
        ASSERT_EQ("", meter.error);

        // One period of the tone is t = -16, 16 once and -14, -12, ..., 14 twice:
        // the sum of t^2 is 2 * 256 + 2 * 4 * (1 + 4 + ... + 49) = 2752. Block b
        // holds 8 periods scaled by 128 >> b.
        const varnel_level_tables tables = varnel::level_tables_for(db0);
        for (int b = 0; b < 8; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const std::uint32_t expected_sum = 8u * 2752u * (128u >> b) * (128u >> b);
            const std::uint32_t sum = meter.sums[b];
            const std::int16_t level = meter.levels[b];
            EXPECT_EQ(expected_sum, sum);
            EXPECT_EQ(varnel_reference_level(expected_sum, &tables), level);
            const double exact = 2560.0 * std::log10(expected_sum / (static_cast<double>(db0) * db0));
            EXPECT_NEAR(exact, level, 3.0);
        }
    }
}

} // namespace
} // namespace varnel_test
