// SPDX-License-Identifier: MIT
// The portable routine on other targets: built by Debian's cross compilers,
// a small driver (tests/firmware/level_dump.c) runs under qemu-user on a
// big-endian target (s390x) and on 32-bit ARM (armhf), in the form the
// target selects and in the generic form, and returns the host reference's
// word for every class of x, for varnel_level and varnel_level64. The routine
// also builds warning-free for Cortex-M0 (generic form, no CLZ) and Cortex-M4
// (branch-free form, CLZ). Built with VARNEL_LONG_TESTS only.
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/test_support.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_test {
namespace {

using varnel::OutputFormat;

// Joins the arguments for failure messages only: a blank follows each one and nothing is quoted,
// so an argument holding a blank reads as two. The run itself gets the vector.
std::string command_line(const std::vector<std::string>& argv) {
    std::string s;
    for (const std::string& a : argv) s += a + " ";
    return s;
}

// -Werror turns a warning into a failed build. The tests also expect empty standard error, which
// catches a message that leaves the exit status at 0.
const std::vector<std::string> kWarnings = {"-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror"};

// A target is tested only if both its compiler and its emulator are present; otherwise the loop
// goes on to the next one.
struct EmulatedTarget {
    const char* name;
    Tool compiler;
    Tool emulator;
};

const EmulatedTarget kTargets[] = {
    {"s390x (big-endian, 64-bit)", {VARNEL_S390X_GCC, "s390x-linux-gnu-gcc"},
     {VARNEL_QEMU_S390X, "qemu-s390x"}},
    {"armhf (32-bit ARM)", {VARNEL_ARMHF_GCC, "arm-linux-gnueabihf-gcc"},
     {VARNEL_QEMU_ARM, "qemu-arm"}},
};

// Shifts pick the bytes, lowest first, so the input file is the same whatever the host's byte
// order: 0x01020304 becomes 04 03 02 01.
std::string little_endian_words(const std::vector<std::uint32_t>& xs) {
    std::string bytes;
    bytes.reserve(4 * xs.size());
    for (std::uint32_t x : xs)
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(x >> (8 * k) & 0xFF));
    return bytes;
}

TEST(CrossTarget, EmulatedTargetsGiveTheReference) {
    const std::vector<std::uint32_t> xs = varnel_sim::level_classes();
    for (const EmulatedTarget& target : kTargets) {
        if (!present(target.compiler) || !present(target.emulator)) continue;
        // The empty string stands for the form the target selects itself. It is tested by its
        // first character below, so that no empty argument reaches the compiler.
        for (const char* form : {"", "-DVARNEL_LEVEL_GENERIC"}) {
            for (std::int32_t db0 : {1280, 20000, 65535}) {
                SCOPED_TRACE(std::string(target.name) + (form[0] ? ", generic form" : ", its own form") + ", db0 " +
                             std::to_string(db0));
                // Each combination of form and db0 has its own folder, in which the compiler and
                // the emulator run; that is why the file names in their arguments can be relative.
                TempDir dir;
                write_file(dir.path() / "tables.c", include_text(db0, 65535, OutputFormat::c));
                write_file(dir.path() / "in", little_endian_words(xs));
                // A static program needs no loader or shared libraries of the target on the host
                // when the emulator starts it.
                std::vector<std::string> cc = {target.compiler.path, "-O2", "-static", "-I", VARNEL_INCLUDE_DIR};
                cc.insert(cc.end(), kWarnings.begin(), kWarnings.end());
                if (form[0]) cc.push_back(form);
                cc.insert(cc.end(), {"-o", "level_dump", VARNEL_FIRMWARE_DIR "/level_dump.c", "tables.c",
                                     VARNEL_C_DIR "/varnel_level.c"});
                const ProcessResult built = run_process(cc, dir.path());
                ASSERT_EQ(0, built.status) << command_line(cc) << "\n" << built.err;
                EXPECT_EQ("", built.err) << command_line(cc);
                const ProcessResult ran = run_process({target.emulator.path, "./level_dump", "in", "out"}, dir.path());
                ASSERT_EQ(0, ran.status) << ran.out << ran.err;
                const std::string out = read_file(dir.path() / "out");
                // Each x gives two 16-bit results, four bytes in all. This must hold before the
                // loop below indexes the output, hence an assertion that ends the test.
                ASSERT_EQ(4 * xs.size(), out.size());

                const varnel_level_tables tables = varnel::level_tables_for(db0);
                varnel_test::FirstFaults differences(5);
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    // Reads a result low byte first. The casts to unsigned char keep a byte from
                    // 0x80 up from spreading its sign over the other one: 38 FF gives 0xFF38,
                    // which is -200.
                    const auto word = [&](std::size_t at) {
                        return static_cast<std::int16_t>(static_cast<unsigned char>(out[at]) |
                                                         static_cast<unsigned char>(out[at + 1]) << 8);
                    };
                    const std::int16_t level = word(4 * i), level64 = word(4 * i + 2);
                    const std::int16_t want = varnel_reference_level(xs[i], &tables);
                    // The 64-bit input holds x in both halves: 1 becomes 0x0000000100000001. The
                    // cast comes first because shifting a 32-bit value by 32 is undefined.
                    const std::int16_t want64 =
                        varnel_reference_level64(static_cast<std::uint64_t>(xs[i]) << 32 | xs[i], &tables);
                    // An x counts once even if both of its results differ, so the count below
                    // compares with the number of inputs.
                    if ((level != want || level64 != want64))
                        differences.add() << "x=" << xs[i] << " level " << level << " (reference " << want
                                          << "), level64 " << level64 << " (reference " << want64 << ")";
                }
                EXPECT_EQ(0u, differences.count()) << "of " << xs.size() << " x";
            }
        }
    }
}

// Cortex-M0 has no CLZ instruction and takes the generic form; Cortex-M4
// (ARMv7E-M) takes the branch-free form, which counts leading zeros with it.
TEST(CrossTarget, CortexMBuildsWithoutWarnings) {
    const Tool compiler{VARNEL_ARM_NONE_EABI_GCC, "arm-none-eabi-gcc"};
    const Tool objdump{VARNEL_ARM_NONE_EABI_OBJDUMP, "arm-none-eabi-objdump"};
    if (!present(compiler) || !present(objdump)) return;
    // clz says whether the routine's disassembly must contain that instruction; its absence on the
    // first core is checked as strictly as its presence on the second.
    const struct {
        const char* cpu;
        bool clz;
    } cores[] = {{"cortex-m0", false}, {"cortex-m4", true}};
    TempDir dir;
    write_file(dir.path() / "tables.c", include_text(1280, 65535, OutputFormat::c));
    for (const auto& core : cores) {
        SCOPED_TRACE(core.cpu);
        for (const char* source : {VARNEL_C_DIR "/varnel_level.c", "tables.c"}) {
            std::vector<std::string> cc = {compiler.path, std::string("-mcpu=") + core.cpu, "-mthumb", "-Os", "-I",
                                           VARNEL_INCLUDE_DIR};
            cc.insert(cc.end(), kWarnings.begin(), kWarnings.end());
            // Compiled but not linked, as nothing here runs on these cores. Both sources write
            // out.o, so the routine's object has to be disassembled before the next pass replaces
            // it.
            cc.insert(cc.end(), {"-c", source, "-o", "out.o"});
            const ProcessResult built = run_process(cc, dir.path());
            ASSERT_EQ(0, built.status) << command_line(cc) << "\n" << built.err;
            EXPECT_EQ("", built.err) << command_line(cc);
            // Compared as a std::string, since comparing two literals directly would compare their
            // addresses.
            if (source == std::string("tables.c")) continue;
            const ProcessResult listing = run_process({objdump.path, "-d", "out.o"}, dir.path());
            ASSERT_EQ(0, listing.status) << listing.err;
            // The tabs match the mnemonic column of the listing, so a symbol whose name merely
            // contains clz does not count.
            EXPECT_EQ(core.clz, listing.out.find("\tclz\t") != std::string::npos) << listing.out;
        }
    }
}

} // namespace
} // namespace varnel_test
