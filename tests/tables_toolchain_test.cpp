// SPDX-License-Identifier: MIT
// The gas and C files through the real toolchains: avr-gcc and avr-as assemble
// the gas file with warnings fatal, gcc, clang, g++ and avr-gcc compile the C
// file with warnings as errors, and what lands in the objects (symbols and
// program-memory words) is the avra file's numbers. On the host the C file is
// linked with c/varnel_level.c and the linked routine equals the reference.
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/test_support.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varnel_test {
namespace {

using varnel::OutputFormat;

const Tool kAvrGcc{VARNEL_AVR_GCC, "avr-gcc"};
const Tool kAvrAs{VARNEL_AVR_AS, "avr-as"};
const Tool kAvrNm{VARNEL_AVR_NM, "avr-nm"};
const Tool kAvrObjcopy{VARNEL_AVR_OBJCOPY, "avr-objcopy"};
const Tool kGcc{VARNEL_HOST_GCC, "gcc"};
const Tool kClang{VARNEL_HOST_CLANG, "clang"};
const Tool kGxx{VARNEL_HOST_GXX, "g++"};

const std::int32_t kPairs[][2] = {{1280, 65535}, {65535, 1280}, {65535, 65535}, {1280, 1280}, {23170, 40000}};

// Runs a tool in dir and returns its standard output; a missing tool, a
// failure or any text on standard error is a test failure.
std::string run_tool(const Tool& tool, std::vector<std::string> args, const fs::path& dir, bool& ok) {
    ok = false;
    if (!present(tool)) return "";
    args.insert(args.begin(), tool.path);
    const ProcessResult r = run_process(args, dir);
    std::string command;
    for (const std::string& a : args) command += a + " ";
    if (r.status != 0 || !r.err.empty()) {
        // avr-gcc without avr-libc fails on its first header.
        const bool avr_gcc = varnel_sim::package_of(tool.name) == varnel_sim::package_of("avr-gcc");
        ADD_FAILURE() << command << "\nstatus " << r.status << "\n" << r.err
                      << (avr_gcc ? "\n(" + varnel_sim::package_of("avr/io.h") + " installed?)" : "");
        return r.out;
    }
    ok = true;
    return r.out;
}

struct Symbol {
    std::uint32_t value = 0, size = 0;
    char type = '?';
};

// The symbols avr-nm -S lists: "value [size] type name".
std::map<std::string, Symbol> read_symbols(const std::string& nm_output) {
    std::map<std::string, Symbol> symbols;
    std::istringstream in(nm_output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 3) continue;
        Symbol s;
        s.value = static_cast<std::uint32_t>(std::stoul(f[0], nullptr, 16));
        if (f.size() == 4) s.size = static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16));
        s.type = f[f.size() - 2][0];
        symbols[f.back()] = s;
    }
    return symbols;
}

// What an AVR object holds: its symbols and the bytes of .progmem.data.
struct AvrObject {
    std::map<std::string, Symbol> symbols;
    std::vector<std::uint8_t> progmem;
};

AvrObject read_object(const fs::path& dir, const std::string& object) {
    AvrObject o;
    bool ok = false;
    o.symbols = read_symbols(run_tool(kAvrNm, {"-S", object}, dir, ok));
    run_tool(kAvrObjcopy, {"-O", "binary", "-j", ".progmem.data", object, object + ".bin"}, dir, ok);
    if (ok) {
        const std::string bytes = read_file(dir / (object + ".bin"));
        o.progmem.assign(bytes.begin(), bytes.end());
    }
    return o;
}

// The little-endian word at a byte offset of program memory, as a signed value.
long long word_at(const std::vector<std::uint8_t>& bytes, std::uint32_t at) {
    if (at + 1 >= bytes.size()) return -1000000;
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Checks the three tables of an object against the avra file's words.
void expect_tables(const AvrObject& o, const IncludeNumbers& avra) {
    for (int n = 0; n < 3; ++n) {
        const std::string label = "Tvarnelp" + std::to_string(n + 1);
        ASSERT_EQ(1u, o.symbols.count(label)) << label;
        const Symbol& s = o.symbols.at(label);
        EXPECT_EQ('R', s.type) << label << ": global, in read-only program memory";
        EXPECT_EQ(2 * avra.words[n].size(), s.size) << label;
        std::vector<long long> words;
        for (std::size_t k = 0; k < avra.words[n].size(); ++k)
            words.push_back(word_at(o.progmem, s.value + 2 * static_cast<std::uint32_t>(k)));
        EXPECT_EQ(avra.words[n], words) << label;
    }
}

TEST(GasTables, AssembleWithoutWarningsAndHoldTheAvraNumbers) {
    for (const auto& p : kPairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]));
        TempDir dir;
        write_file(dir.path() / "tables.S", include_text(p[0], p[1], OutputFormat::gas));
        const IncludeNumbers avra = read_numbers(include_text(p[0], p[1]));
        ASSERT_EQ(8u, avra.constants.size());
        bool ok = false;
        run_tool(kAvrGcc, {"-c", "-x", "assembler-with-cpp", "-mmcu=atmega328p", "-Wall", "-Werror",
                           "-Wa,--fatal-warnings", "tables.S", "-o", "gcc.o"},
                 dir.path(), ok);
        ASSERT_TRUE(ok);
        run_tool(kAvrAs, {"-mmcu=atmega328p", "--fatal-warnings", "tables.S", "-o", "as.o"}, dir.path(), ok);
        ASSERT_TRUE(ok);
        for (const char* object : {"gcc.o", "as.o"}) {
            SCOPED_TRACE(object);
            const AvrObject o = read_object(dir.path(), object);
            for (const auto& [name, value] : avra.constants) {
                ASSERT_EQ(1u, o.symbols.count(name)) << name;
                EXPECT_EQ('A', o.symbols.at(name).type) << name << ": a global absolute symbol";
                EXPECT_EQ(static_cast<std::uint32_t>(value), o.symbols.at(name).value) << name;
            }
            expect_tables(o, avra);
        }
    }
}

// The file does not depend on the part: other AVR families take it as well.
TEST(GasTables, AssembleForOtherParts) {
    TempDir dir;
    write_file(dir.path() / "tables.S", include_text(1280, 65535, OutputFormat::gas));
    for (const char* mcu : {"attiny13", "attiny85", "atmega2560", "atxmega128a1"}) {
        SCOPED_TRACE(mcu);
        bool ok = false;
        run_tool(kAvrGcc, {"-c", "-mmcu=" + std::string(mcu), "-Wa,--fatal-warnings", "tables.S", "-o", "t.o"},
                 dir.path(), ok);
        EXPECT_TRUE(ok);
    }
}

// Beyond -Wall -Wextra -Wpedantic: what firmware projects often add.
const std::vector<std::string> kCWarnings = {"-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wsign-conversion",
                                             "-Werror"};

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// On AVR every object the C file defines is in program memory, none in RAM.
TEST(CTables, CompileForAvrIntoProgramMemory) {
    TempDir dir;
    bool ok = false;
    const std::vector<std::string> flags =
        with({"-std=c99", "-Os", "-mmcu=atmega328p", "-I", VARNEL_INCLUDE_DIR}, kCWarnings);
    run_tool(kAvrGcc, with(flags, {"-c", VARNEL_C_DIR "/varnel_level.c", "-o", "level.o"}), dir.path(), ok);
    EXPECT_TRUE(ok) << "c/varnel_level.c for AVR";
    for (const auto& p : kPairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]));
        write_file(dir.path() / "tables.c", include_text(p[0], p[1], OutputFormat::c));
        const IncludeNumbers avra = read_numbers(include_text(p[0], p[1]));
        run_tool(kAvrGcc, with(flags, {"-c", "tables.c", "-o", "tables.o"}), dir.path(), ok);
        ASSERT_TRUE(ok);
        const AvrObject o = read_object(dir.path(), "tables.o");
        for (const auto& [name, value] : avra.constants) {
            ASSERT_EQ(1u, o.symbols.count(name)) << name;
            const Symbol& s = o.symbols.at(name);
            EXPECT_EQ('R', s.type) << name << ": in program memory";
            long long got = -1;
            if (s.size == 2) got = static_cast<std::uint16_t>(word_at(o.progmem, s.value));
            if (s.size == 4)
                got = static_cast<std::uint16_t>(word_at(o.progmem, s.value)) |
                      static_cast<long long>(static_cast<std::uint16_t>(word_at(o.progmem, s.value + 2))) << 16;
            EXPECT_EQ(value, got) << name << " (" << s.size << " bytes)";
        }
        expect_tables(o, avra);
        for (const auto& [name, s] : o.symbols)
            EXPECT_TRUE(s.type == 'R' || s.type == 'a') << name << " is of type " << s.type;
        // The same file as C++ for AVR.
        run_tool(kAvrGcc,
                 with(with({"-x", "c++", "-Os", "-mmcu=atmega328p", "-I", VARNEL_INCLUDE_DIR}, kCWarnings),
                      {"-c", "tables.c", "-o", "tables_cxx.o"}),
                 dir.path(), ok);
        EXPECT_TRUE(ok) << "tables.c as C++ for AVR";
    }
}

// The C file and the routine build for parts without MUL and with more than
// 64 KB of flash as well.
TEST(CTables, CompileForOtherParts) {
    TempDir dir;
    write_file(dir.path() / "tables.c", include_text(1280, 65535, OutputFormat::c));
    for (const char* mcu : {"attiny13", "attiny85", "atmega2560"}) {
        SCOPED_TRACE(mcu);
        bool ok = false;
        run_tool(kAvrGcc,
                 with(with({"-std=c99", "-Os", "-mmcu=" + std::string(mcu), "-I", VARNEL_INCLUDE_DIR}, kCWarnings),
                      {"-o", "level.elf", "tables.c", VARNEL_C_DIR "/varnel_level.c", "-nostartfiles", "-e",
                       "varnel_level"}),
                 dir.path(), ok);
        EXPECT_TRUE(ok);
    }
}

// A shared object built on the host from the C file and c/varnel_level.c,
// opened in this process so that its arrays and its routine can be read.
class HostBuild {
public:
    HostBuild(const fs::path& so) : handle_(dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~HostBuild() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    HostBuild(const HostBuild&) = delete;
    HostBuild& operator=(const HostBuild&) = delete;
    bool ok() const { return handle_ != nullptr; }
    template <typename T>
    const T* object(const char* name) const {
        return static_cast<const T*>(dlsym(handle_, name));
    }
    using Level = std::int16_t (*)(std::uint32_t);
    Level level() const {
        Level f = nullptr;
        void* sym = dlsym(handle_, "varnel_level");
        static_assert(sizeof f == sizeof sym, "function and object pointers differ in size");
        std::memcpy(&f, &sym, sizeof f);
        return f;
    }

private:
    void* handle_;
};

// The C file compiles on the host with gcc and clang as C99 and with g++ as C++;
// linked with c/varnel_level.c, its objects hold the avra file's numbers and
// varnel_level returns the reference's word for every class of x.
TEST(CTables, LinkOnTheHostAndEqualTheReference) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    struct Build {
        const Tool& tool;
        std::vector<std::string> language;
    };
    const Build builds[] = {
        {kGcc, {"-std=c99"}},
        {kClang, {"-std=c99"}},
        {kGxx, {"-x", "c++", "-std=c++17"}},
    };
    for (const auto& p : kPairs) {
        const IncludeNumbers avra = read_numbers(include_text(p[0], p[1]));
        const varnel_level_tables reference = varnel::level_tables_for(p[0]);
        TempDir dir;
        write_file(dir.path() / "tables.c", include_text(p[0], p[1], OutputFormat::c));
        for (const Build& b : builds) {
            SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]) + " " + b.tool.name);
            bool ok = false;
            const std::string so = std::string(b.tool.name) + ".so";
            run_tool(b.tool,
                     with(with(b.language, kCWarnings), {"-O2", "-fPIC", "-shared", "-I", VARNEL_INCLUDE_DIR,
                                                         "tables.c", VARNEL_C_DIR "/varnel_level.c", "-o", so}),
                     dir.path(), ok);
            ASSERT_TRUE(ok);
            const HostBuild build(dir.path() / so);
            ASSERT_TRUE(build.ok()) << dlerror();

            const std::map<std::string, long long> sizes = {
                {"VARNEL_db0", 2}, {"VARNEL_dbmax", 2}, {"VARNEL_dbmax2", 4}, {"VARNEL_sc1m", 2},
                {"VARNEL_sc2m", 2}, {"VARNEL_byc1", -2}, {"VARNEL_byc2", -2}, {"VARNEL_byc3", -2}};
            for (const auto& [name, value] : avra.constants) {
                ASSERT_EQ(1u, sizes.count(name)) << name;
                const long long kind = sizes.at(name);
                const void* at = build.object<void>(name.c_str());
                ASSERT_NE(nullptr, at) << name;
                const long long got = kind == 4    ? *static_cast<const std::uint32_t*>(at)
                                      : kind == 2  ? *static_cast<const std::uint16_t*>(at)
                                                   : *static_cast<const std::int16_t*>(at);
                EXPECT_EQ(value, got) << name;
            }
            for (int n = 0; n < 3; ++n) {
                const std::string label = "Tvarnelp" + std::to_string(n + 1);
                const std::int16_t* words = build.object<std::int16_t>(label.c_str());
                ASSERT_NE(nullptr, words) << label;
                EXPECT_EQ(avra.words[n], std::vector<long long>(words, words + avra.words[n].size())) << label;
            }

            const HostBuild::Level level = build.level();
            ASSERT_NE(nullptr, level);
            varnel_test::FirstFaults differences(5);
            for (std::uint32_t x : xs) {
                const std::int16_t got = level(x), want = varnel_reference_level(x, &reference);
                if (got != want)
                    differences.add() << "x=" << x << " linked=" << got << " reference=" << want;
            }
            EXPECT_EQ(0u, differences.count());
        }
    }
}

// Off AVR the constants are plain const objects: a program that reads them
// the plain C way (uint16_t v = VARNEL_db0;), built as C99 by gcc and clang
// and as C++ by g++, prints the avra file's values.
TEST(CTables, PlainReadsOnTheHostGiveTheValues) {
    const IncludeNumbers avra = read_numbers(include_text(20000, 40000));
    TempDir dir;
    write_file(dir.path() / "tables.c", include_text(20000, 40000, OutputFormat::c));
    write_file(dir.path() / "plain.c",
               "#include <stdio.h>\n#include \"varnel.h\"\n"
               "int main(void) {\n"
               "    uint16_t db0 = VARNEL_db0;\n    uint32_t dbmax2 = VARNEL_dbmax2;\n    int16_t byc3 = VARNEL_byc3;\n"
               "    printf(\"%u %lu %d %u %u %u %d %d\\n\", (unsigned)db0, (unsigned long)dbmax2, (int)byc3,\n"
               "           (unsigned)VARNEL_dbmax, (unsigned)VARNEL_sc1m, (unsigned)VARNEL_sc2m, (int)VARNEL_byc1,\n"
               "           (int)VARNEL_byc2);\n"
               "    return 0;\n}\n");
    const auto& c = avra.constants;
    std::string expected;
    for (const char* name : {"VARNEL_db0", "VARNEL_dbmax2", "VARNEL_byc3", "VARNEL_dbmax", "VARNEL_sc1m", "VARNEL_sc2m",
                             "VARNEL_byc1", "VARNEL_byc2"})
        expected += (expected.empty() ? "" : " ") + std::to_string(c.at(name));
    expected += "\n";
    const struct {
        const Tool& tool;
        std::vector<std::string> language;
    } builds[] = {{kGcc, {"-std=c99"}}, {kClang, {"-std=c99"}}, {kGxx, {"-x", "c++", "-std=c++17"}}};
    for (const auto& b : builds) {
        SCOPED_TRACE(b.tool.name);
        bool ok = false;
        run_tool(b.tool,
                 with(with(b.language, kCWarnings), {"-I", VARNEL_INCLUDE_DIR, "plain.c", "tables.c", "-o", "plain"}),
                 dir.path(), ok);
        ASSERT_TRUE(ok);
        const ProcessResult r = run_process({(dir.path() / "plain").string()}, dir.path());
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(expected, r.out);
    }
}

} // namespace
} // namespace varnel_test
