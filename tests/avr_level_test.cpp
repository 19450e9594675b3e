// varnel_level on a simulated AVR: every result equals the C++ model bit for
// bit, lies within 3/256 dB of the exact level, and keeps the routine's
// register and memory rules, over every class of input.
#include "avr_sim.hpp"
#include "level_inputs.hpp"
#include "support/level_model.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace varnel_test {
namespace {

using varnel_sim::AvrPart;
using varnel_sim::DriverLayout;
using varnel_sim::LevelCall;

constexpr double kMaxError = 3.0; // in 1/256 dB

// Assembles the driver for layout with the tables for db0 and runs it on xs;
// reports every call that differs from the model, misses the error bound or
// breaks an interface rule (the first ten in detail).
void expect_routine_matches_model(DriverLayout layout, std::int32_t db0, const std::vector<std::uint32_t>& xs) {
    TempDir dir;
    write_file(dir.path() / "tables.inc", include_text(db0, 65535));
    layout.tables = "tables.inc";
    write_file(dir.path() / "driver.asm", varnel_sim::driver_source(layout));
    const varnel_sim::Assembly a = varnel_sim::assemble(dir.path(), "driver.asm");
    ASSERT_TRUE(a.ok) << a.log;

    std::string error;
    const std::vector<LevelCall> calls = varnel_sim::simulate_calls(layout.part, a.hex, xs, true, error);
    ASSERT_EQ("", error);
    ASSERT_EQ(xs.size(), calls.size());

    const LevelTables tables = tables_for(db0);
    int failures = 0;
    double worst = 0;
    for (const LevelCall& c : calls) {
        const std::int16_t model = level_model(c.x, tables);
        const double err = c.x == 0 ? 0.0 : c.level - exact_level(c.x, db0);
        if (std::fabs(err) > std::fabs(worst)) worst = err;
        const bool ok = c.level == model && std::fabs(err) <= kMaxError && c.fault.empty() &&
                        (c.x != 0 || c.level == -32768);
        if (!ok && ++failures <= 10) {
            ADD_FAILURE() << "x=" << c.x << " avr=" << c.level << " model=" << model << " error=" << err << " "
                          << c.fault;
        }
    }
    EXPECT_EQ(0, failures);
    EXPECT_LE(std::fabs(worst), kMaxError);
}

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

TEST(AvrLevel, MatchesModelOverEveryClass) {
    const std::vector<std::uint32_t> classes = varnel_sim::level_classes();
    for (std::int32_t db0 : {1280, 20000, 65535}) {
        SCOPED_TRACE("ATmega328P, db0=" + std::to_string(db0));
        expect_routine_matches_model(DriverLayout{}, db0, classes);
    }
}

// Further db0 on the shorter list: tables whose constants and words have other
// signs and carries.
TEST(AvrLevel, MatchesModelOnTheCaseList) {
    const std::vector<std::uint32_t> cases = varnel_sim::level_cases();
    for (std::int32_t db0 : {3001, 46341}) {
        SCOPED_TRACE("ATmega328P, db0=" + std::to_string(db0));
        expect_routine_matches_model(DriverLayout{}, db0, cases);
    }
}

// A stand-in for the routine, the part it runs on, and the fault the
// interface check must report ("" for none).
struct InterfaceCase {
    const char* reason;
    AvrPart part;
    const char* body;
    const char* fault;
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
    };
    for (const InterfaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " on the " + varnel_sim::part_info(c.part).name);
        TempDir dir;
        write_file(dir.path() / "tables.inc", include_text(1280, 65535));
        write_file(dir.path() / "varnel_level.inc", std::string("varnel_level:\n") + c.body + "\tret\n");
        DriverLayout layout;
        layout.part = c.part;
        layout.tables = "tables.inc";
        write_file(dir.path() / "driver.asm", varnel_sim::driver_source(layout));
        const varnel_sim::Assembly a = varnel_sim::assemble(dir.path(), "driver.asm");
        ASSERT_TRUE(a.ok) << a.log;
        std::string error;
        const std::vector<LevelCall> calls = varnel_sim::simulate_calls(c.part, a.hex, {1, 2}, true, error);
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
