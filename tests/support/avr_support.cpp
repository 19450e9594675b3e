/*
 * Builds AVR firmware for tests and reads back what the assembler made of it. The text from
 * driver_source has to be saved to a file before assemble can run avra on it; the returned paths
 * then go to read_hex and read_map. The driver loops forever, so whoever runs it has to stop it.
 */
#include "avr_support.hpp"

#include <sstream>

namespace varnel_test {

Assembly assemble(const fs::path& dir, const std::string& source) {
    Assembly a;
    const std::string avra = VARNEL_AVRA;
    if (avra.empty()) {
        a.log = "avra not found: install the Debian package avra";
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
    // Success needs the exit status, avra's closing message and the HEX file together.
    a.ok = r.status == 0 && r.out.find("Assembly complete with no errors.") != std::string::npos &&
           fs::exists(a.hex);
    a.log = "avra exit " + std::to_string(r.status) + "\n" + r.out + r.err;
    return a;
}

// ok turns true at the end-of-file record and nowhere else, so a truncated file yields the bytes
// read so far with ok false.
std::vector<std::uint8_t> read_hex(const fs::path& hex, bool& ok) {
    std::vector<std::uint8_t> flash;
    std::istringstream in(read_file(hex));
    std::uint32_t base = 0;
    ok = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A colon and ten hex digits are the least a record can hold: count, two address bytes,
        // type and checksum.
        if (line.size() < 11 || line[0] != ':') return flash;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        unsigned sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        // The bytes of a record sum to 0 modulo 256: :0100000041BE gives 0x01 + 0x41 + 0xBE =
        // 0x100, and its 6 bytes are 1 data byte plus 5.
        if ((sum & 0xFF) != 0 || bytes.size() != bytes[0] + 5u) return flash;
        const std::uint32_t addr = base + (bytes[1] << 8 | bytes[2]);
        switch (bytes[3]) {
        case 0x00:
            if (flash.size() < addr + bytes[0]) flash.resize(addr + bytes[0], 0xFF);
            for (unsigned i = 0; i < bytes[0]; ++i) flash[addr + i] = bytes[4 + i];
            break;
        case 0x01:
            ok = true;
            return flash;
        case 0x02:
            // Type 02 counts in 16-byte paragraphs, type 04 in 64 KiB steps: 0x1000 here and
            // 0x0001 there both give base 0x10000.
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

std::string driver_source(const std::string& include_name, bool with_routine) {
    std::string s =
        ".include \"m328Pdef.inc\"\n"
        ".cseg\n"
        ".org 0\n"
        "\trjmp\tdriver_main\n"
        ".include \"" + include_name + "\"\n";
    if (with_routine) s += ".include \"varnel_level.inc\"\n"; // derived by the build
    // The stack and r1 are set up before the first call. The value of r16 at the marks does not
    // matter, as the write itself is the signal.
    s += "driver_main:\n"
         "\tldi\tr16, high(RAMEND)\n"
         "\tout\tSPH, r16\n"
         "\tldi\tr16, low(RAMEND)\n"
         "\tout\tSPL, r16\n"
         "\tclr\tr1\n"
         "driver_next:\n"
         "\tout\tGPIOR1, r16\n";
    if (with_routine) s += "\trcall\tvarnel_level\n";
    s += "\tout\tGPIOR2, r16\n"
         "\trjmp\tdriver_next\n";
    return s;
}

} // namespace varnel_test
