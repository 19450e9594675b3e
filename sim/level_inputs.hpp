// SPDX-License-Identifier: MIT
// The x values the lookup routine is run on in the simulator.
#ifndef VARNEL_SIM_LEVEL_INPUTS_HPP
#define VARNEL_SIM_LEVEL_INPUTS_HPP

#include <cstdint>
#include <vector>

namespace varnel_sim {

// Every class of input the routine tells apart, one x each, ascending: every
// x below 2^16 and, for x with two or three bytes below the leading one,
// every combination of the leading byte, the next byte and the top 3 bits of
// the byte after that (the deepest bit any section reads). The bits below
// them, which the routine must ignore, are all clear, all set or a scrambled
// pattern, in turn. 65,536 + 2 * 255 * 256 * 8 = 1,110,016 values.
std::vector<std::uint32_t> level_classes();

// A short list for quick figures: the small numbers, both sides of every
// byte, section and step boundary at every byte shift, and a few thousand x
// spread over the whole 32-bit range (fixed seed).
std::vector<std::uint32_t> level_cases();

} // namespace varnel_sim

#endif
