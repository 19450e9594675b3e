// SPDX-License-Identifier: MIT
// Checks of the routine's calls on the simulated chip that the AVR suites
// share.
#ifndef VARNEL_TESTS_SUPPORT_LEVEL_CALLS_HPP
#define VARNEL_TESTS_SUPPORT_LEVEL_CALLS_HPP

#include "avr_sim.hpp"
#include "first_faults.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnel_test {

// The GNU assembler routine takes the cycles of the avra routine for each x:
// both spell one routine, so a call that differs shows a spelling that is not
// the same code.
inline void expect_same_cycles(const std::vector<varnel_sim::LevelCall>& gnu,
                               const std::vector<varnel_sim::LevelCall>& avra) {
    ASSERT_EQ(avra.size(), gnu.size());
    FirstFaults other_cycles;
    for (std::size_t i = 0; i < gnu.size(); ++i)
        if (gnu[i].cycles != avra[i].cycles)
            other_cycles.add() << "x=" << gnu[i].x << " cycles: GNU " << gnu[i].cycles << ", avra " << avra[i].cycles;
    EXPECT_EQ(0u, other_cycles.count()) << "of " << gnu.size() << " x";
}

} // namespace varnel_test

#endif
