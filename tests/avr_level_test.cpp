// varnel_level on a simulated ATmega328P: every result equals the C++ model
// bit for bit, lies within 3/256 dB of the exact level, and keeps the
// routine's register and memory rules.
#include "support/avr_sim.hpp"
#include "support/avr_support.hpp"
#include "support/level_cases.hpp"
#include "support/level_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace varnel_test {
namespace {

constexpr double kMaxError = 3.0; // in 1/256 dB

TEST(AvrLevel, MatchesModelAndExactLevel) {
    const std::vector<std::uint32_t> xs = level_cases();
    for (std::int32_t db0 : {1280, 65535, 3001, 20000, 46341}) {
        SCOPED_TRACE("db0=" + std::to_string(db0));
        TempDir dir;
        write_file(dir.path() / "tables.inc", include_text(db0, 65535));
        write_file(dir.path() / "driver.asm", driver_source("tables.inc", true));
        const Assembly a = assemble(dir.path(), "driver.asm");
        ASSERT_TRUE(a.ok) << a.log;

        std::string error;
        const std::vector<LevelCall> calls = simulate_calls(a.hex, xs, true, error);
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
                ADD_FAILURE() << "x=" << c.x << " avr=" << c.level << " model=" << model << " error=" << err
                              << " " << c.fault;
            }
        }
        EXPECT_EQ(0, failures);
        EXPECT_LE(std::fabs(worst), kMaxError);
    }
}

// The interface checks would catch a routine that breaks a rule: a stand-in
// that writes r2, leaves r1 set and stores to SRAM is reported.
TEST(AvrLevel, InterfaceFaultsAreSeen) {
    TempDir dir;
    write_file(dir.path() / "tables.inc", include_text(1280, 65535));
    write_file(dir.path() / "bad.inc",
               "varnel_level:\n\tldi\tr16, 1\n\tmov\tr2, r16\n\tmov\tr1, r16\n\tsts\t0x200, r16\n\tret\n");
    std::string src = driver_source("tables.inc", false);
    src.replace(src.find("\tout\tGPIOR2"), 0, "\trcall\tvarnel_level\n");
    src += ".include \"bad.inc\"\n";
    write_file(dir.path() / "driver.asm", src);
    const Assembly a = assemble(dir.path(), "driver.asm");
    ASSERT_TRUE(a.ok) << a.log;
    std::string error;
    const std::vector<LevelCall> calls = simulate_calls(a.hex, {1, 2}, true, error);
    ASSERT_EQ("", error);
    ASSERT_EQ(2u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].fault.find("r1 not zero"));
    EXPECT_NE(std::string::npos, calls[0].fault.find("r2 changed"));
    EXPECT_NE(std::string::npos, calls[0].fault.find("SRAM 512 written"));
}

} // namespace
} // namespace varnel_test
