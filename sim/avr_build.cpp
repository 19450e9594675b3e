// SPDX-License-Identifier: MIT
#include "avr_build.hpp"

#include <sstream>

namespace varnel_sim {

// Writes a small assembler program around the routine, runs avra on it and reads back what avra
// produced. assemble_driver saves the text from driver_source and hands it to assemble, whose
// result names the hex and map files that read_hex and read_map parse. Part differences come from
// one table, which driver_source consults. A failure is reported through an ok flag, so check it
// before using the files or the bytes.
const PartInfo& part_info(AvrPart part) {
    // Rows are indexed by the enum's value, so they must stay in the order of AvrPart. Adding 0x20
    // turns an I/O address into a data-space address: 0x2A becomes 0x4A.
    static const PartInfo kParts[] = {
        {"atmega328p", "m328Pdef.inc", 0x100, 0x8FF, 0x2A + 0x20, 0x2B + 0x20, 0, 2, true},
        {"attiny85", "tn85def.inc", 0x60, 0x25F, 0x12 + 0x20, 0x13 + 0x20, 0, 2, false},
        {"atmega2560", "m2560def.inc", 0x200, 0x21FF, 0x2A + 0x20, 0x2B + 0x20, 0x3B + 0x20, 3, true},
    };
    return kParts[static_cast<int>(part)];
}

Assembly assemble(const fs::path& dir, const std::string& source) {
    Assembly a;
    const std::string avra = VARNEL_AVRA;
    if (avra.empty()) {
        a.log = missing_tool("avra");
        return a;
    }
    const std::string stem = fs::path(source).stem().string();
    a.hex = dir / (stem + ".hex");
    a.map = dir / (stem + ".map");
    const ProcessResult r =
        run_process({avra, "-I", VARNEL_AVR_DIR, "-m", a.map.string(), source}, dir);
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
        if (line.find("PRAGMA") != std::string::npos && line.find("directive currently ignored") != std::string::npos)
            continue;
        a.warnings += line + "\n";
    }
    // A zero exit status alone does not count as success: avra's closing message and the hex file
    // must be there too.
    a.ok = r.status == 0 && r.out.find("Assembly complete with no errors.") != std::string::npos &&
           fs::exists(a.hex);
    a.log = "avra exit " + std::to_string(r.status) + "\n" + r.out + r.err;
    return a;
}

std::vector<std::uint8_t> read_hex(const fs::path& hex, bool& ok) {
    std::vector<std::uint8_t> flash;
    std::istringstream in(read_file(hex));
    std::uint32_t base = 0;
    ok = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The shortest record has 11 characters: the colon, then two digits each for count, type
        // and checksum and four for the address.
        if (line.size() < 11 || line[0] != ':') return flash;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        unsigned sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        // The checksum makes all bytes of a record sum to 0 modulo 256, as in :00000001FF, where
        // 0x01 + 0xFF = 0x100. The other five bytes are count, address (two), type and checksum.
        if ((sum & 0xFF) != 0 || bytes.size() != bytes[0] + 5u) return flash;
        const std::uint32_t addr = base + (bytes[1] << 8 | bytes[2]);
        switch (bytes[3]) {
        case 0x00:
            if (flash.size() < addr + bytes[0]) flash.resize(addr + bytes[0], 0xFF);
            for (unsigned i = 0; i < bytes[0]; ++i) flash[addr + i] = bytes[4 + i];
            break;
        case 0x01:
            // Only an end record sets ok, so a file cut short is reported as malformed.
            ok = true;
            return flash;
        case 0x02:
            // A segment base counts 16-byte units: 0x1000 gives 0x10000. The linear base below
            // supplies the upper 16 address bits instead.
            base = static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 4;
            break;
        case 0x04:
            base = static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 16;
            break;
        default:
            break;
        }
    }
    return flash;
}

std::map<std::string, std::uint32_t> read_map(const fs::path& map) {
    std::map<std::string, std::uint32_t> symbols;
    std::istringstream in(read_file(map));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, kind, hex;
        if (fields >> name >> kind >> hex) symbols[name] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    }
    return symbols;
}

std::string driver_source(const DriverLayout& layout) {
    const PartInfo& part = part_info(layout.part);
    std::string s = ".include \"" + std::string(part.avra_definitions) + "\"\n";
    if (layout.no_mul) s += ".equ VARNEL_NO_MUL = 1\n";
    if (layout.fast) s += ".equ VARNEL_FAST = 1\n";
    s += ".cseg\n"
         ".org 0\n";
    if (layout.code_at == 0) {
        s += "\trjmp\tdriver_main\n"
             ".org INT_VECTORS_SIZE\n";
    } else {
        // avra counts .org in words in the code segment, hence the halving: byte address 0x10000
        // becomes 32768. An rjmp reaches only about 2K words, so jmp is used where it exists.
        s += std::string(part.has_jmp ? "\tjmp" : "\trjmp") + "\tdriver_main\n"
             ".org " + std::to_string(layout.code_at / 2) + "\n";
    }
    s += ".include \"" + layout.tables + "\"\n";
    if (layout.with_routine) s += ".include \"varnel_level.inc\"\n";
    // The stack pointer must be set before the loop, because rcall pushes its return address.
    s += "driver_main:\n"
         "\tldi\tr16, high(RAMEND)\n"
         "\tout\tSPH, r16\n"
         "\tldi\tr16, low(RAMEND)\n"
         "\tout\tSPL, r16\n"
         "\tclr\tr1\n"
         "driver_next:\n"
         "\tout\tGPIOR1, r16\n";
    if (layout.with_routine) s += "\trcall\tvarnel_level\n";
    s += "\tout\tGPIOR2, r16\n"
         "\trjmp\tdriver_next\n"
         "driver_end:\n";
    return s;
}

Assembly assemble_driver(const fs::path& dir, const DriverLayout& layout) {
    write_file(dir / "driver.asm", driver_source(layout));
    return assemble(dir, "driver.asm");
}

} // namespace varnel_sim
