// SPDX-License-Identifier: MIT
// Level arithmetic of the include file: every number the file holds, as pure
// functions of db0 (the square root of x at 0 dB) and, for the comment
// figures, of dbmax. Levels are in units of 1/256 dB ("fx 8.8").
#ifndef VARNEL_TABLE_LEVEL_ARITH_HPP
#define VARNEL_TABLE_LEVEL_ARITH_HPP

#include <cstdint>

namespace varnel {

// One of the three table sections: x = i * scale for i in first_index..last_index,
// both ends included, covering x_first..x_last; the step from word to word is
// the scale.
struct LookupSection {
    int number;        // 1, 2 or 3, as in the label and the comment line
    const char* label; // "Tvarnelp1" ..., written at the start of a line
    int first_index;
    int last_index;
    double scale;
    int x_first;
    int x_last;
};

// Upper ends of sections 1 and 2, published as VARNEL_sc1m and VARNEL_sc2m.
constexpr int kSection1Max = 8;
constexpr int kSection2Max = 48;

// The three sections in file order; x = 8 and x = 48 belong to two sections each.
// Constant expressions, so that the layout the shipped routines name
// (include/varnel.h) is checked against them at compile time
// (reference/level_tables.cpp).
inline constexpr LookupSection kLookupSections[3] = {
    {1, "Tvarnelp1", 8, 64, 0.125, 1, kSection1Max},
    {2, "Tvarnelp2", 8, 48, 1.0, kSection1Max, kSection2Max},
    {3, "Tvarnelp3", 12, 64, 4.0, kSection2Max, 256},
};

// Returns x0dB = db0 * db0 as a double; exact for every db0 below 2^16.
double reference_x0db(std::int32_t db0);

// Returns dbmax * dbmax as a double; exact, at most 4294836225 for valid dbmax.
double dbmax_squared(std::int32_t dbmax);

// Returns the level of x = t * scale in 1/256 dB: log10((t / x0dB) * scale) * 10 * 256,
// evaluated in that order; t is a real index (i, i + 1 or i + 0.5), t * scale > 0.
double level_fx88(double t, double scale, double x0dB);

// Returns v rounded to an integer with halves toward +infinity (-100.5 -> -100,
// 100.5 -> 101); requires v to lie within the range of a signed 32-bit integer.
std::int32_t round_half_up(double v);

// Returns the table word for index i of a section: the level at x = i * scale
// raised by the sag of the curve over the step, rounded half up, never below -32768.
std::int32_t section_entry(const LookupSection& section, int i, double x0dB);

// Returns the byte-shift constant byc1, byc2 or byc3 for k = 1, 2 or 3: the level
// difference of a factor 2^(8k) in x, rounded half up (6165, 12330, 18495).
std::int32_t byte_offset_fx88(int k, double x0dB);

// The two dB figures of the data comment line: the levels of x = dbmax^2 and x = 1.
struct CommentLevels {
    double high; // 20 * log10(dbmax / db0)
    double low;  // 20 * log10(1 / db0)
};

// Returns the comment figures for db0 and dbmax (both > 0).
CommentLevels comment_levels(std::int32_t db0, std::int32_t dbmax);

} // namespace varnel

#endif
