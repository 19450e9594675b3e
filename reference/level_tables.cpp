// SPDX-License-Identifier: MIT
#include "level_tables.hpp"

#include "level_arith.hpp"

namespace varnel {

varnel_level_tables level_tables_for(std::int32_t db0) {
    varnel_level_tables t{};
    const double x0dB = reference_x0db(db0);
    std::int16_t* const parts[3] = {t.p1, t.p2, t.p3};
    for (int n = 0; n < 3; ++n) {
        const LookupSection& s = kLookupSections[n];
        for (int i = s.first_index; i <= s.last_index; ++i)
            parts[n][i - s.first_index] = static_cast<std::int16_t>(section_entry(s, i, x0dB));
    }
    t.byc1 = static_cast<std::int16_t>(byte_offset_fx88(1, x0dB));
    t.byc2 = static_cast<std::int16_t>(byte_offset_fx88(2, x0dB));
    t.byc3 = static_cast<std::int16_t>(byte_offset_fx88(3, x0dB));
    return t;
}

} // namespace varnel
