// Assembling with avra and reading what it produces: the flash image of an
// Intel HEX file and the symbols of a map file.
#ifndef VARNEL_TESTS_SUPPORT_AVR_SUPPORT_HPP
#define VARNEL_TESTS_SUPPORT_AVR_SUPPORT_HPP

#include "test_support.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel_test {

struct Assembly {
    bool ok = false;
    std::string log;      // what went wrong, or avra's output
    std::string warnings; // standard-error lines of avra other than its PRAGMA notices
    fs::path hex, map;
};

// Assembles dir/source with avra in dir, with the build's avr/ folder (where the
// routine's avra spelling is derived) on the include path, and asks for a map file. Fails with a message naming the Debian
// package when avra is not installed.
Assembly assemble(const fs::path& dir, const std::string& source);

// The flash bytes of an Intel HEX file, from address 0; unwritten bytes are 0xFF.
// Sets ok to false on a malformed file.
std::vector<std::uint8_t> read_hex(const fs::path& hex, bool& ok);

// The symbols of an avra map file: name -> value (labels as word addresses).
std::map<std::string, std::uint32_t> read_map(const fs::path& map);

// The driver program that includes a generated file and, when with_routine is
// set, the lookup routine, followed by a loop that marks each call on GPIOR1
// and GPIOR2: the simulator sets x at the first mark and reads the level at
// the second.
std::string driver_source(const std::string& include_name, bool with_routine);

} // namespace varnel_test

#endif
