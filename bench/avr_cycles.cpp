// Prints what varnel_level costs on a simulated ATmega328P: cycles per call
// (rcall and ret included) over the test suite's case list, and its flash bytes
// besides the tables; beside it, when avr-gcc and avr-libc are installed, the
// same figures for 10*log10f(x/x0) compiled with -Os.
//
//   avr_cycles [db0]        (default 1280)
#include "avr_sim.hpp"
#include "include_writer.hpp"
#include "level_inputs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace varnel_sim;

namespace {

struct Figures {
    std::uint64_t min = 0, median = 0, max = 0;
    std::uint32_t x_max = 0;
};

Figures cycle_figures(std::vector<LevelCall> calls) {
    Figures f;
    if (calls.empty()) return f;
    const auto slowest = std::max_element(calls.begin(), calls.end(),
                                          [](const LevelCall& a, const LevelCall& b) { return a.cycles < b.cycles; });
    f.max = slowest->cycles;
    f.x_max = slowest->x;
    std::vector<std::uint64_t> c;
    for (const LevelCall& call : calls) c.push_back(call.cycles);
    std::sort(c.begin(), c.end());
    f.min = c.front();
    f.median = c[c.size() / 2];
    return f;
}

void print_row(const char* name, const Figures& f, long flash) {
    std::printf("%-28s %6llu %6llu %6llu %12u %8ld\n", name, static_cast<unsigned long long>(f.min),
                static_cast<unsigned long long>(f.median), static_cast<unsigned long long>(f.max), f.x_max, flash);
}

// text + data of an AVR ELF file, from avr-size's Berkeley output.
long flash_bytes(const fs::path& dir, const fs::path& elf) {
    const ProcessResult r = run_process({VARNEL_AVR_SIZE, elf.string()}, dir);
    std::istringstream in(r.out);
    std::string header;
    std::getline(in, header);
    long text = 0, data = 0;
    in >> text >> data;
    return r.status == 0 ? text + data : -1;
}

// Builds firmware around `body` (the function libc_level) with avr-gcc -Os.
bool build_libc(const fs::path& dir, const std::string& name, const std::string& body, std::int32_t db0,
                fs::path& hex, long& flash) {
    write_file(dir / (name + ".c"), "#include <math.h>\n#include <stdint.h>\n#define X0 ((float)" +
                                        std::to_string(db0) + " * (float)" + std::to_string(db0) +
                                        ")\n__attribute__((noinline)) float libc_level(uint32_t x) {" + body +
                                        "}\n");
    write_file(dir / "loop.S", "#include <avr/io.h>\n.global main\nmain:\n\tclr r1\n1:\tout _SFR_IO_ADDR(GPIOR1), r1\n"
                               "\trcall libc_level\n\tout _SFR_IO_ADDR(GPIOR2), r1\n\trjmp 1b\n");
    const fs::path elf = dir / (name + ".elf");
    hex = dir / (name + ".hex");
    const ProcessResult cc = run_process({VARNEL_AVR_GCC, "-Os", "-mmcu=atmega328p", "-o", elf.string(),
                                          name + ".c", "loop.S", "-lm"},
                                         dir);
    if (cc.status != 0) {
        std::fprintf(stderr, "avr-gcc failed:\n%s%s", cc.out.c_str(), cc.err.c_str());
        return false;
    }
    if (run_process({VARNEL_AVR_OBJCOPY, "-O", "ihex", elf.string(), hex.string()}, dir).status != 0) return false;
    flash = flash_bytes(dir, elf);
    return true;
}

// The file varnel writes for db0 and dbmax 65535.
bool write_tables(const fs::path& path, std::int32_t db0) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    varnel::write_include(f, db0, 65535);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::int32_t db0 = argc > 1 ? std::atoi(argv[1]) : 1280;
    const std::vector<std::uint32_t> xs = level_cases();
    TempDir dir;
    if (!write_tables(dir.path() / "tables.inc", db0)) return 1;
    DriverLayout layout;
    layout.tables = "tables.inc";
    write_file(dir.path() / "driver.asm", driver_source(layout));
    const Assembly a = assemble(dir.path(), "driver.asm");
    if (!a.ok) {
        std::fprintf(stderr, "%s\n", a.log.c_str());
        return 1;
    }
    const auto symbols = read_map(a.map);
    const long routine_bytes = 2L * (symbols.at("driver_main") - symbols.at("varnel_level"));

    std::string error;
    const std::vector<LevelCall> calls = simulate_calls(AvrPart::atmega328p, a.hex, xs, false, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ATmega328P in simavr, db0=%d, %zu values of x; cycles include rcall and ret\n", db0, xs.size());
    std::printf("%-28s %6s %6s %6s %12s %8s\n", "routine", "min", "median", "max", "slowest x", "flash");
    print_row("varnel_level (avra)", cycle_figures(calls), routine_bytes);

    const std::string gcc = VARNEL_AVR_GCC;
    if (gcc.empty()) {
        std::printf("avr-libc 10*log10f: not measured (install the Debian packages gcc-avr and avr-libc)\n");
        return 0;
    }
    fs::path hex, base_hex;
    long flash = 0, base_flash = 0;
    if (!build_libc(dir.path(), "libc", "return 10.0f * log10f((float)x / X0);", db0, hex, flash) ||
        !build_libc(dir.path(), "base", "(void)x; return 0.0f;", db0, base_hex, base_flash))
        return 1;
    const std::vector<LevelCall> libc_calls = simulate_calls(AvrPart::atmega328p, hex, xs, false, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    print_row("10*log10f(x/x0) (avr-libc)", cycle_figures(libc_calls), flash - base_flash);
    std::printf("flash: bytes of code besides the tables (avr-libc: firmware size less one with an empty function)\n");
    return 0;
}
