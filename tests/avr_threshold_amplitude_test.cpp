// SPDX-License-Identifier: MIT
// The threshold and amplitude functions on the chip: c/varnel_level.c built
// by avr-gcc -Os with the tables file of --format=c, called from C
// (tests/firmware/threshold_amplitude_probe.c) in the simulator, returns the
// host reference's result bit for bit for every amplitude and for every one of
// the 65,536 levels, on
// the ATmega328P and on the ATtiny85 (no MUL: the square is libgcc's
// shift-and-add product). On AVR int has 16 bits: a square taken in int
// would wrap from a = 256 on.
#include "support/test_support.hpp"

#include "avr_gcc.hpp"
#include "firmware_sim.hpp"
#include "level_tables.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace varnel_test {
namespace {

using varnel_sim::AvrPart;
using varnel_sim::ProbeCall;

// The probe's calls: the top byte of x picks the function and the half of its result.
constexpr std::uint32_t kAmplitude = 0, kThresholdLow = 1u << 24, kThresholdHigh = 2u << 24;

struct Part {
    const char* name;
    AvrPart part;
};
void PrintTo(const Part& p, std::ostream* os) { *os << p.name; }

class ThresholdAndAmplitudeOnTheChip : public ::testing::TestWithParam<Part> {};

TEST_P(ThresholdAndAmplitudeOnTheChip, GiveTheReferenceForEveryAmplitudeAndEveryLevel) {
    const AvrPart part = GetParam().part;
    const std::int32_t db0 = 1280;
    TempDir dir;
    std::string error;
    const std::string tables = varnel_sim::tables_file(VARNEL_EXE, "c", db0, 65535, error);
    ASSERT_EQ("", error);
    write_file(dir.path() / "tables.c", tables);
    const varnel_sim::GccBuild b = varnel_sim::build_with_avr_gcc(
        dir.path(), "probe",
        {VARNEL_THRESHOLD_AMPLITUDE_PROBE, varnel_sim::project_files().c_routine.string(), "tables.c"},
        {"-Os", "-Wall", "-Wextra", "-Werror"}, part);
    ASSERT_TRUE(b.ok) << b.log;
    EXPECT_EQ("", b.warnings) << b.log;
    const auto symbols = varnel_sim::read_elf_symbols(b.elf);
    ASSERT_EQ(1u, symbols.count("varnel_probe")) << "no varnel_probe in " << b.elf;

    // Every amplitude, then every level for each half of its threshold.
    std::vector<std::uint32_t> xs;
    for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) xs.push_back(kAmplitude | v);
    for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) xs.push_back(kThresholdLow | v);
    for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) xs.push_back(kThresholdHigh | v);
    const std::vector<ProbeCall> calls = varnel_sim::simulate_probe_calls(
        part, b.hex, varnel_sim::data_address(symbols.at("varnel_probe")), xs, error);
    ASSERT_EQ("", error);
    ASSERT_EQ(xs.size(), calls.size());

    const varnel_level_tables reference = varnel::level_tables_for(db0);
    varnel_test::FirstFaults wrong;
    for (const ProbeCall& c : calls) {
        const auto argument = static_cast<std::uint16_t>(c.x);
        std::uint16_t expected;
        const char* call;
        if (c.x >> 24 == 0) {
            call = "varnel_level_of_amplitude";
            expected = static_cast<std::uint16_t>(varnel_reference_level_of_amplitude(argument, &reference));
        } else {
            call = c.x >> 24 == 1 ? "varnel_x_of_level, low half" : "varnel_x_of_level, high half";
            const std::uint32_t x = varnel_reference_x_of_level(static_cast<std::int16_t>(argument), &reference);
            expected = static_cast<std::uint16_t>(c.x >> 24 == 1 ? x : x >> 16);
        }
        if (static_cast<std::uint16_t>(c.level) == expected && c.fault == 0) continue;
        if (c.x >> 24 == 0)
            wrong.add() << call << "(" << argument << "): " << c.level << ", reference "
                        << static_cast<std::int16_t>(expected) << (c.fault != 0 ? ", unknown call" : "");
        else
            wrong.add() << call << "(" << static_cast<std::int16_t>(argument) << "): "
                        << static_cast<std::uint16_t>(c.level) << ", reference " << expected
                        << (c.fault != 0 ? ", unknown call" : "");
    }
    EXPECT_EQ(0u, wrong.count()) << "of " << calls.size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(Parts, ThresholdAndAmplitudeOnTheChip,
                         ::testing::Values(Part{"atmega328p", AvrPart::atmega328p},
                                           Part{"attiny85", AvrPart::attiny85}),
                         [](const ::testing::TestParamInfo<Part>& p) { return std::string(p.param.name); });

} // namespace
} // namespace varnel_test
