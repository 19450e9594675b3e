// The portable C routine on the host against the step-by-step model of the AVR
// routine: the same word for every class of input, for several db0 and a
// sweep of db0; and a few results known from the tables' own words.
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/level_model.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {
namespace {

// Compares the reference with the model on every x, reporting the first few
// differences in detail.
void expect_reference_matches_model(std::int32_t db0, const std::vector<std::uint32_t>& xs) {
    const varnel_level_tables tables = level_tables_for(db0);
    const varnel_test::LevelTables model_tables = varnel_test::tables_for(db0);
    int differences = 0;
    for (std::uint32_t x : xs) {
        const std::int16_t got = varnel_reference_level(x, &tables);
        const std::int16_t want = varnel_test::level_model(x, model_tables);
        if (got != want && ++differences <= 5)
            ADD_FAILURE() << "db0=" << db0 << " x=" << x << " reference=" << got << " model=" << want;
    }
    EXPECT_EQ(0, differences) << "db0=" << db0;
}

TEST(LevelReference, EqualsTheModelOnEveryClass) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    for (std::int32_t db0 : {1280, 1281, 2000, 20000, 46341, 65534, 65535}) expect_reference_matches_model(db0, xs);
}

// Every db0 changes every word; a spread over the whole range.
TEST(LevelReference, EqualsTheModelOverASweepOfDb0) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    for (std::int32_t db0 = 1280; db0 <= 65535; db0 += 251) expect_reference_matches_model(db0, xs);
}

// Results that follow from the words of the tables file for db0 = 1280 (first
// words of the sections -15907, -13595, -11604; byte-shift constants 6165,
// 12330, 18495): at the start of a step the fraction is 0 and the word itself
// comes back, shifted by whole bytes.
TEST(LevelReference, KnownResultsFor1280) {
    const varnel_level_tables tables = level_tables_for(1280);
    struct Case {
        std::int16_t level;
        std::uint32_t x;
        const char* reason;
    };
    const Case cases[] = {
        {-32768, 0, "x = 0 has no level"},
        {-15907, 1, "first word of section 1"},
        {-13595, 8, "first word of section 2, not the last of section 1"},
        {-11604, 48, "first word of section 3"},
        {-15907 + 6165, 256, "one byte dropped"},
        {-15907 + 12330, 65536, "two bytes dropped"},
        {-15907 + 18495, 16777216, "three bytes dropped"},
        {-13595 + 18495, 8u << 24, "section 2 three bytes up"},
        {-9744 + 18495 - 1, 0xFFFFFFFFu, "last step of section 3, fraction 255/256 below the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.level, varnel_reference_level(c.x, &tables)) << "x=" << c.x;
    }
}

} // namespace
} // namespace varnel
