// SPDX-License-Identifier: MIT
// Reading one level parameter (db0 or dbmax) from its command-line text.
#ifndef VARNEL_APP_LEVEL_ARGUMENT_HPP
#define VARNEL_APP_LEVEL_ARGUMENT_HPP

#include <cstdint>

namespace varnel {

constexpr std::int32_t kLevelMin = 1280;
constexpr std::int32_t kLevelMax = 65535;

enum class LevelOutcome { value, unreadable, out_of_range };

struct LevelArgument {
    LevelOutcome outcome;
    std::int32_t value; // meaningful only when outcome is LevelOutcome::value
};

// Reads a decimal integer the way "%d" does (leading white space, one optional
// sign, digits, the rest ignored). No digit: unreadable. Any digit string whose
// value lies outside 1280..65535, however long, is out of range: nothing wraps.
LevelArgument read_level_argument(const char* text);

} // namespace varnel

#endif
