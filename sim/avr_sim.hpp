// SPDX-License-Identifier: MIT
// Runs a lookup routine on a simulated AVR (simavr), one call per x.
// The firmware loops: OUT GPIOR1; RCALL routine; OUT GPIOR2. At the first mark
// the simulator puts x into r25:r24:r23:r22 and fills every other register but
// r1 with noise; at the second it reads r25:r24 and the cycles in between.
#ifndef VARNEL_SIM_AVR_SIM_HPP
#define VARNEL_SIM_AVR_SIM_HPP

#include "avr_build.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_sim {

struct LevelCall {
    std::uint32_t x = 0;
    std::int16_t level = 0;  // r25:r24 on return
    std::uint64_t cycles = 0; // from the RCALL to the end of the RET
    std::string fault;        // a broken interface rule, or empty
};

// Runs the firmware in hex on the part once for each x. With check_interface,
// each call is also held to the routine's rules: r1 zero on return; r2-r17,
// r20, r21, r28, r29, the registers in also_kept, the stack pointer and RAMPZ
// unchanged; no SRAM written but the return address. On a load failure or a
// crash, error says why and the calls made so far are returned.
std::vector<LevelCall> simulate_calls(AvrPart part, const fs::path& hex, const std::vector<std::uint32_t>& xs,
                                      bool check_interface, std::string& error,
                                      const std::vector<int>& also_kept = {});

// The registers the fast form keeps on a part besides those the default form
// keeps (see the Uses line of each in avr/varnel_level.S).
std::vector<int> fast_form_also_kept(AvrPart part);

} // namespace varnel_sim

#endif
