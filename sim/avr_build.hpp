// SPDX-License-Identifier: MIT
// The AVR parts the routine is run on, assembling with avra, and reading what
// avra produces: the flash image of an Intel HEX file and the symbols of a map
// file.
#ifndef VARNEL_SIM_AVR_BUILD_HPP
#define VARNEL_SIM_AVR_BUILD_HPP

#include "host_process.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel_sim {

enum class AvrPart { atmega328p, attiny85, atmega2560 };

// What the harness needs to know of a part. Addresses are data-space addresses.
struct PartInfo {
    const char* name;             // simavr's name, and the name in figures
    const char* avra_definitions; // avra's device file
    int sram_start, sram_end;
    int start_mark, end_mark;  // GPIOR1 and GPIOR2, which frame each call
    int rampz;                 // 0 when the part has no RAMPZ
    int return_address_bytes;  // 2, or 3 on parts with a 22-bit program counter
    bool has_jmp;              // jmp and call exist
};

const PartInfo& part_info(AvrPart part);

struct Assembly {
    bool ok = false;
    std::string log;      // what went wrong, or avra's output
    std::string warnings; // standard-error lines of avra other than its PRAGMA notices
    fs::path hex, map;
};

// Assembles dir/source with avra in dir, with the build's avr/ folder (where the
// routine's avra spelling is derived) on the include path, and asks for a map
// file. Fails with a message naming the Debian package when avra is not installed.
Assembly assemble(const fs::path& dir, const std::string& source);

// The flash bytes of an Intel HEX file, from address 0; unwritten bytes are 0xFF.
// Sets ok to false on a malformed file.
std::vector<std::uint8_t> read_hex(const fs::path& hex, bool& ok);

// The symbols of an avra map file: name -> value (labels as word addresses).
std::map<std::string, std::uint32_t> read_map(const fs::path& map);

// How the driver program is laid out in flash.
struct DriverLayout {
    AvrPart part = AvrPart::atmega328p;
    std::string tables;    // the generated file to include
    bool with_routine = true;
    bool no_mul = false;       // select the routine's variant without MUL
    bool fast = false;         // select the routine's fast form (VARNEL_FAST)
    std::uint32_t code_at = 0; // byte address of the tables, the routine and the loop;
                               // 0: right after the interrupt vectors
};

// The driver program: the reset vector jumps past the interrupt vectors (or to
// code_at) where the generated file, the routine (when with_routine is set),
// and a loop follow, in that order. The loop marks each call on GPIOR1 and
// GPIOR2: the simulator sets x at the first mark and reads the level at the
// second. The label driver_main follows the routine and driver_end the loop.
std::string driver_source(const DriverLayout& layout);

// Writes the driver program for layout to dir/driver.asm and assembles it in
// dir (so its hex and map files are dir/driver.hex and dir/driver.map).
Assembly assemble_driver(const fs::path& dir, const DriverLayout& layout);

} // namespace varnel_sim

#endif
