// SPDX-License-Identifier: MIT
// Runs C firmware on a simulated AVR (simavr). Unlike simulate_calls, which
// sets registers around a bare call, these runs leave the program alone and
// talk to it through memory, so compiled code keeps whatever it holds in
// registers.
#ifndef VARNEL_SIM_FIRMWARE_SIM_HPP
#define VARNEL_SIM_FIRMWARE_SIM_HPP

#include "avr_build.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_sim {

// A program under test declares, in SRAM,
//   struct varnel_probe { uint32_t x; int16_t level; uint8_t fault; };
//   volatile struct varnel_probe varnel_probe;
// and loops: write GPIOR1 (the simulator stores the next x in varnel_probe.x,
// or ends the run when none is left), compute, store level and fault, write
// GPIOR2 (the simulator reads them).
struct ProbeCall {
    std::uint32_t x = 0;
    std::int16_t level = 0;
    std::uint8_t fault = 0;   // what the program reports; 0 for none
    std::uint64_t cycles = 0; // between the two marks
};

// Runs the firmware in hex once for each x; probe is the data-space address of
// varnel_probe. On a load failure, a crash or a hang, error says why and the
// calls made so far are returned.
std::vector<ProbeCall> simulate_probe_calls(AvrPart part, const fs::path& hex, std::uint32_t probe,
                                            const std::vector<std::uint32_t>& xs, std::string& error);

struct FirmwareEnd {
    std::string error;              // empty when the program went to sleep with interrupts off
    std::vector<std::uint8_t> data; // the whole data space at the end
    std::uint64_t cycles = 0;
};

// Runs the firmware in hex from reset until it executes sleep with interrupts
// disabled (cli; sleep), crashes, or runs for cycle_limit cycles.
FirmwareEnd run_to_end(AvrPart part, const fs::path& hex, std::uint64_t cycle_limit);

// The example level meter (examples/avr-gcc) run to its end on the ATmega328P:
// the eight block sums and levels it leaves in its arrays sums (uint32_t[8])
// and levels (int16_t[8]), read by their symbols in elf; error says why not.
struct LevelMeterEnd {
    std::string error;
    std::vector<std::uint32_t> sums;
    std::vector<std::int16_t> levels;
};
LevelMeterEnd run_level_meter(const fs::path& hex, const fs::path& elf);

// A square wave on analog input 0: each conversion the ADC starts reads
// centre + amplitude and centre - amplitude in turn, in millivolts, with the
// analog supply and reference at 5000 mV.
struct AnalogSquareWave {
    std::uint32_t centre_mv = 2500;
    std::uint32_t amplitude_mv = 0;
};

struct SerialText {
    std::string error; // empty when the lines arrived
    std::string text;  // what the firmware sent on UART 0, from reset on
};

// Runs the firmware in hex from reset with the wave on ADC0 until it has sent
// lines line ends on UART 0, crashes, or runs for cycle_limit cycles.
SerialText run_with_analog_input(AvrPart part, const fs::path& hex, AnalogSquareWave wave, int lines,
                                 std::uint64_t cycle_limit);

} // namespace varnel_sim

#endif
