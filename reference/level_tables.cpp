// SPDX-License-Identifier: MIT
#include "level_tables.hpp"

#include "level_arith.hpp"

namespace varnel {

namespace {

// The layout the shipped routines name in include/varnel.h, held to the
// sections the generator writes: a change to either fails to compile here.
struct NamedLayout {
    int words, first_step, step_bits, start, end;
};
constexpr NamedLayout kNamedLayout[3] = {
    {VARNEL_P1_WORDS, VARNEL_P1_FIRST_STEP, VARNEL_P1_STEP_BITS, VARNEL_SECTION1_START, VARNEL_SECTION1_END},
    {VARNEL_P2_WORDS, VARNEL_P2_FIRST_STEP, VARNEL_P2_STEP_BITS, VARNEL_SECTION2_START, VARNEL_SECTION2_END},
    {VARNEL_P3_WORDS, VARNEL_P3_FIRST_STEP, VARNEL_P3_STEP_BITS, VARNEL_SECTION3_START, VARNEL_SECTION3_END},
};

// The sign of step_bits picks the direction: 3 gives steps of 1/8 = 0.125, -2 gives steps of 4.
// Both are powers of two, which a double holds exactly, so matches may compare them with ==.
constexpr double step_of(int step_bits) {
    return step_bits >= 0 ? 1.0 / static_cast<double>(1 << step_bits) : static_cast<double>(1 << -step_bits);
}

// Both ends of a section are entries, hence the + 1 in the word count. The last two products tie
// the step numbers to x: first_index steps of size scale must land exactly on the start, and
// last_index steps on the end.
constexpr bool matches(const LookupSection& s, const NamedLayout& n) {
    return s.last_index - s.first_index + 1 == n.words && s.first_index == n.first_step &&
           s.scale == step_of(n.step_bits) && s.x_first == n.start && s.x_last == n.end &&
           s.first_index * s.scale == n.start && s.last_index * s.scale == n.end;
}

static_assert(matches(kLookupSections[0], kNamedLayout[0]), "Tvarnelp1 differs from VARNEL_P1_* in varnel.h");
static_assert(matches(kLookupSections[1], kNamedLayout[1]), "Tvarnelp2 differs from VARNEL_P2_* in varnel.h");
static_assert(matches(kLookupSections[2], kNamedLayout[2]), "Tvarnelp3 differs from VARNEL_P3_* in varnel.h");
static_assert(kSection1Max == VARNEL_SECTION1_END && kSection2Max == VARNEL_SECTION2_END,
              "VARNEL_sc1m and VARNEL_sc2m differ from the section ends in varnel.h");
static_assert(sizeof(varnel_level_tables::p1) == 2 * VARNEL_P1_WORDS &&
                  sizeof(varnel_level_tables::p1) + sizeof(varnel_level_tables::p2) == VARNEL_P3_OFFSET,
              "the reference tables differ from the layout in varnel.h");

} // namespace

varnel_level_tables level_tables_for(std::int32_t db0) {
    varnel_level_tables t{};
    const double x0dB = reference_x0db(db0);
    // Same order as kLookupSections, since n indexes both.
    std::int16_t* const parts[3] = {t.p1, t.p2, t.p3};
    for (int n = 0; n < 3; ++n) {
        const LookupSection& s = kLookupSections[n];
        // i counts steps from x = 0, not from the start of the table, so first_index is
        // subtracted: if a section began at step 8, step 8 would go to word 0. The asserted word
        // counts keep the last index inside each array.
        for (int i = s.first_index; i <= s.last_index; ++i)
            parts[n][i - s.first_index] = static_cast<std::int16_t>(section_entry(s, i, x0dB));
    }
    // These come from the same x0dB as the words above, so that a level with bytes dropped keeps
    // the same reference as one read straight from the tables.
    t.byc1 = static_cast<std::int16_t>(byte_offset_fx88(1, x0dB));
    t.byc2 = static_cast<std::int16_t>(byte_offset_fx88(2, x0dB));
    t.byc3 = static_cast<std::int16_t>(byte_offset_fx88(3, x0dB));
    return t;
}

} // namespace varnel
