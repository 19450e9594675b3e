// SPDX-License-Identifier: MIT
#include "avr_gcc.hpp"

#include <sstream>

namespace varnel_sim {

// Builds firmware with the GNU tools and extracts what a test needs from it. build_with_avr_gcc
// links an ELF file and converts it to hex; read_elf_symbols and flash_bytes then inspect that ELF
// through nm and size. The inputs can come from tables_file, which runs the generator, and
// gcc_driver_source, which wraps a routine in an endless marked loop. Tool paths are fixed at
// build time, and an empty one means the tool is absent.
const ProjectFiles& project_files() {
    static const ProjectFiles files{VARNEL_ROUTINE_S, VARNEL_C_ROUTINE, VARNEL_INCLUDE_DIR};
    return files;
}

namespace {

// The tool, or empty with a message naming its Debian package in missing.
std::string tool(const char* path, const char* name, std::string& missing) {
    // Messages are appended, so one failed build names every absent tool at once.
    const std::string p = path;
    if (p.empty()) missing += missing_tool(name) + "\n";
    return p;
}

std::string command_line(const std::vector<std::string>& argv) {
    std::string s;
    for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

} // namespace

GccBuild build_with_avr_gcc(const fs::path& dir, const std::string& name, const std::vector<std::string>& sources,
                            const std::vector<std::string>& flags, AvrPart part, bool cxx) {
    GccBuild b;
    std::string missing;
    const std::string driver = cxx ? tool(VARNEL_AVR_GXX, "avr-g++", missing) : tool(VARNEL_AVR_GCC, "avr-gcc", missing);
    const std::string objcopy = tool(VARNEL_AVR_OBJCOPY, "avr-objcopy", missing);
    // The path is not needed here; the call only adds a message when the avr-libc header is
    // absent.
    tool(VARNEL_AVR_LIBC_IO_H, "avr/io.h", missing);
    if (!missing.empty()) {
        b.log = missing;
        return b;
    }
    b.elf = dir / (name + ".elf");
    b.hex = dir / (name + ".hex");
    std::vector<std::string> argv = {driver, std::string("-mmcu=") + part_info(part).name,
                                     "-I" + project_files().include_dir.string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-o", b.elf.string()});
    argv.insert(argv.end(), sources.begin(), sources.end());
    const ProcessResult cc = run_process(argv, dir);
    b.warnings = cc.err;
    b.log = command_line(argv) + "\nexit " + std::to_string(cc.status) + "\n" + cc.out + cc.err;
    if (cc.status != 0) return b;
    // The start values of .data are stored in flash and copied to RAM at startup, so the hex file
    // needs that section as well as .text.
    const std::vector<std::string> copy = {objcopy, "-O", "ihex", "-j", ".text", "-j", ".data", b.elf.string(),
                                           b.hex.string()};
    const ProcessResult oc = run_process(copy, dir);
    b.log += command_line(copy) + "\nexit " + std::to_string(oc.status) + "\n" + oc.out + oc.err;
    b.ok = oc.status == 0 && fs::exists(b.hex);
    return b;
}

std::map<std::string, ElfSymbol> read_elf_symbols(const fs::path& elf) {
    std::map<std::string, ElfSymbol> symbols;
    const std::string nm = VARNEL_AVR_NM;
    if (nm.empty()) return symbols;
    // Lines: value [size] type name; -S prints the size for symbols that have one.
    const ProcessResult r = run_process({nm, "-S", elf.string()}, elf.parent_path());
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        ElfSymbol s;
        // Four words mean a sized symbol: "00800100 00000002 D x" gives value 0x800100, size 2 and
        // type D. With three words the size stays 0, and undefined symbols, which have no value,
        // match neither case and are skipped.
        if (f.size() == 4) {
            s.value = static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16));
            s.size = static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16));
            s.type = f[2][0];
            symbols[f[3]] = s;
        } else if (f.size() == 3) {
            s.value = static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16));
            s.type = f[1][0];
            symbols[f[2]] = s;
        }
    }
    return symbols;
}

long flash_bytes(const fs::path& elf) {
    const std::string size = VARNEL_AVR_SIZE;
    if (size.empty()) return -1;
    const ProcessResult r = run_process({size, elf.string()}, elf.parent_path());
    std::istringstream in(r.out);
    std::string header;
    std::getline(in, header);
    long text = 0, data = 0;
    // The first line holds column titles; the next starts with text and data. With 1200 and 20 the
    // result is 1220, and bss is left out because it takes no flash.
    if (r.status != 0 || !(in >> text >> data)) return -1;
    return text + data;
}

// The text needs the C preprocessor, for the include and for _SFR_IO_ADDR, which turns a register
// name into the I/O address that out expects.
std::string gcc_driver_source(const std::string& routine) {
    return "#include <avr/io.h>\n"
           "\t.text\n"
           "\t.global\tmain\n"
           "main:\n"
           "1:\tout\t_SFR_IO_ADDR(GPIOR1), r16\n"
           "\trcall\t" + routine + "\n"
           "\tout\t_SFR_IO_ADDR(GPIOR2), r16\n"
           "\trjmp\t1b\n";
}

std::string tables_file(const std::string& varnel_exe, const std::string& format, std::int32_t db0,
                        std::int32_t dbmax, std::string& error) {
    TempDir dir;
    const ProcessResult r = run_process(
        {varnel_exe, "--format=" + format, std::to_string(db0), std::to_string(dbmax), "tables"}, dir.path());
    // Cleared on each call, so an empty error afterwards means success even if the caller reuses
    // the string.
    error.clear();
    if (r.status != 0) {
        error = "varnel --format=" + format + " exited " + std::to_string(r.status) + ":\n" + r.out + r.err;
        return "";
    }
    return read_file(dir.path() / "tables");
}

} // namespace varnel_sim
