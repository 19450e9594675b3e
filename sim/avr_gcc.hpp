// SPDX-License-Identifier: MIT
// Building AVR firmware with the GNU toolchain (avr-gcc, avr-g++, binutils-avr,
// avr-libc) and reading what it produces: symbols, flash size, an Intel HEX
// file that the simulator loads.
#ifndef VARNEL_SIM_AVR_GCC_HPP
#define VARNEL_SIM_AVR_GCC_HPP

#include "avr_build.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel_sim {

// The files of the project that firmware built with avr-gcc uses.
struct ProjectFiles {
    fs::path routine_s;   // avr/varnel_level.S
    fs::path c_routine;   // c/varnel_level.c
    fs::path include_dir; // include/, with varnel.h
};
const ProjectFiles& project_files();

struct GccBuild {
    bool ok = false;
    std::string log;      // the commands run and what they printed, or why nothing ran
    std::string warnings; // what the compiler printed on standard error
    fs::path elf, hex;
};

// Compiles and links the sources (paths relative to dir, or absolute) into
// dir/name.elf for the part, with include/ on the include path and the given
// flags, then writes dir/name.hex. With cxx set the driver is avr-g++. Fails
// with a message naming the Debian package when a tool is missing.
GccBuild build_with_avr_gcc(const fs::path& dir, const std::string& name, const std::vector<std::string>& sources,
                            const std::vector<std::string>& flags, AvrPart part = AvrPart::atmega328p,
                            bool cxx = false);

// The symbols of an ELF file (avr-nm): name -> value and size in bytes. Data
// symbols have values of 0x800000 plus their data-space address.
struct ElfSymbol {
    std::uint32_t value = 0, size = 0;
    char type = '?';
};
std::map<std::string, ElfSymbol> read_elf_symbols(const fs::path& elf);

// The data-space address of a data symbol, from its ELF value.
inline std::uint32_t data_address(const ElfSymbol& s) { return s.value - 0x800000u; }

// Bytes of flash an ELF file takes (avr-size: text plus data), or -1.
long flash_bytes(const fs::path& elf);

// The firmware loop in GNU assembler around a routine with the varnel_level
// interface: OUT GPIOR1; RCALL routine; OUT GPIOR2; again, as simulate_calls
// expects. avr-gcc startup code sets the stack pointer and r1 before main.
std::string gcc_driver_source(const std::string& routine = "varnel_level");

// The text of a tables file written by the varnel executable in format
// ("gas" or "c"); empty, with the tool's output in error, on failure.
std::string tables_file(const std::string& varnel_exe, const std::string& format, std::int32_t db0,
                        std::int32_t dbmax, std::string& error);

} // namespace varnel_sim

#endif
