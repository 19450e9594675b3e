// SPDX-License-Identifier: MIT
#include "level_argument.hpp"

namespace varnel {

namespace {

// The six characters that "%d" skips before a number.
bool is_scanf_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

LevelArgument read_level_argument(const char* text) {
    const char* p = text;
    while (is_scanf_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!is_decimal_digit(*p)) return {LevelOutcome::unreadable, 0};

    // Accumulate until the value passes the upper bound, then only skip digits:
    // a long digit string must not wrap around into the valid range.
    std::int32_t magnitude = 0;
    bool too_large = false;
    for (; is_decimal_digit(*p); ++p) {
        if (too_large) continue;
        magnitude = magnitude * 10 + (*p - '0');
        too_large = magnitude > kLevelMax;
    }
    if (too_large || negative || magnitude < kLevelMin) {
        // -0 and every negative number land here too: none lies in 1280..65535.
        return {LevelOutcome::out_of_range, 0};
    }
    return {LevelOutcome::value, magnitude};
}

} // namespace varnel
