// SPDX-License-Identifier: MIT
// The generated file, with the lookup routine after it, goes through avra with
// no error and no warning, and the assembled constants and words are the file's.
#include "avr_build.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace varnel_test {
namespace {

using varnel_sim::assemble;
using varnel_sim::assemble_driver;
using varnel_sim::Assembly;
using varnel_sim::read_hex;
using varnel_sim::read_map;

// NAME=value of every .equ line and the words after every label, read from the
// text of the file alone.
struct FileContents {
    std::map<std::string, long long> constants;
    std::map<std::string, std::vector<long>> words;
};

FileContents parse_include(const std::string& text) {
    FileContents c;
    std::istringstream in(text);
    const std::regex equ("^\t\\.equ\t(\\w+)=(-?\\d+)\t;.*$");
    std::string label;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, equ)) c.constants[m[1]] = std::stoll(m[2]);
        const std::size_t colon = line.find(':');
        if (line.compare(0, 8, "Tvarnelp") == 0 && colon != std::string::npos) label = line.substr(0, colon);
        const std::size_t dw = line.find(".dw\t");
        if (dw == std::string::npos) continue;
        std::istringstream row(line.substr(dw + 4));
        for (std::string field; std::getline(row, field, ',');) c.words[label].push_back(std::stol(field));
    }
    return c;
}

TEST(AvrAssemble, FileAndRoutineAssembleAsWritten) {
    const std::int32_t pairs[][2] = {{1280, 65535}, {65535, 1280}, {65535, 65535}, {1280, 1280},
                                     {2000, 30000}, {46341, 50000}, {12345, 65534}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]));
        TempDir dir;
        const ProcessResult gen =
            run_process({VARNEL_EXE, std::to_string(p[0]), std::to_string(p[1]), "tables.inc"}, dir.path());
        ASSERT_EQ(0, gen.status) << gen.out;
        varnel_sim::DriverLayout layout;
        layout.tables = "tables.inc";
        const Assembly a = assemble_driver(dir.path(), layout);
        ASSERT_TRUE(a.ok) << a.log;
        EXPECT_EQ("", a.warnings);

        const FileContents file = parse_include(read_file(dir.path() / "tables.inc"));
        const std::map<std::string, std::uint32_t> symbols = read_map(a.map);
        ASSERT_EQ(8u, file.constants.size());
        for (const auto& [name, value] : file.constants) {
            ASSERT_EQ(1u, symbols.count(name)) << name;
            EXPECT_EQ(static_cast<std::uint32_t>(value), symbols.at(name)) << name; // avra keeps 32 bits
        }
        bool hex_ok = false;
        const std::vector<std::uint8_t> flash = read_hex(a.hex, hex_ok);
        ASSERT_TRUE(hex_ok);
        ASSERT_EQ(3u, file.words.size());
        for (const auto& [label, words] : file.words) {
            ASSERT_EQ(1u, symbols.count(label)) << label;
            const std::uint32_t at = symbols.at(label) * 2; // labels are word addresses
            ASSERT_LE(at + 2 * words.size(), flash.size()) << label;
            for (std::size_t k = 0; k < words.size(); ++k) {
                const auto word = static_cast<std::int16_t>(flash[at + 2 * k] | flash[at + 2 * k + 1] << 8);
                EXPECT_EQ(words[k], word) << label << " word " << k;
            }
        }
        EXPECT_EQ(1u, symbols.count("varnel_level"));
    }
}

// How the routine builds on each part, in each variant: without a warning
// where the part has what the variant needs; on the ATtiny85, which has no
// MUL, avra refuses the routine unless VARNEL_NO_MUL selects the variant
// without it, so a forgotten line cannot give firmware that fails at run time.
struct PartBuild {
    const char* reason;
    varnel_sim::AvrPart part;
    bool no_mul;
    const char* error; // "" when it must assemble
};

TEST(AvrAssemble, RoutineBuildsForEachPartAndVariant) {
    using varnel_sim::AvrPart;
    const PartBuild builds[] = {
        {"MUL on the ATmega328P", AvrPart::atmega328p, false, ""},
        {"no MUL on the ATmega328P", AvrPart::atmega328p, true, ""},
        {"no MUL on the ATtiny85", AvrPart::attiny85, true, ""},
        {"MUL asked for on the ATtiny85", AvrPart::attiny85, false, "MUL instruction is not supported on ATtiny85"},
        {"ELPM and MUL on the ATmega2560", AvrPart::atmega2560, false, ""},
        {"ELPM without MUL on the ATmega2560", AvrPart::atmega2560, true, ""},
    };
    for (const PartBuild& b : builds) {
        SCOPED_TRACE(b.reason);
        TempDir dir;
        write_file(dir.path() / "tables.inc", include_text(1280, 65535));
        varnel_sim::DriverLayout layout;
        layout.part = b.part;
        layout.tables = "tables.inc";
        layout.no_mul = b.no_mul;
        const Assembly a = assemble_driver(dir.path(), layout);
        if (*b.error == '\0') {
            EXPECT_TRUE(a.ok) << a.log;
            EXPECT_EQ("", a.warnings);
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_NE(std::string::npos, a.log.find(b.error)) << a.log;
        }
    }
}

// The check above relies on assemble() noticing a failed run: a file with an
// error must not pass, and a warning must show.
TEST(AvrAssemble, ErrorsAndWarningsAreSeen) {
    TempDir dir;
    write_file(dir.path() / "bad.asm", ".include \"m328Pdef.inc\"\n\tldi\tr16, Tvarnelp9\n");
    EXPECT_FALSE(assemble(dir.path(), "bad.asm").ok);
    write_file(dir.path() / "warn.asm", ".include \"m328Pdef.inc\"\n\tldi\tr16, 300\n");
    const Assembly w = assemble(dir.path(), "warn.asm");
    EXPECT_NE(std::string::npos, w.warnings.find("arning")) << w.log;
}

} // namespace
} // namespace varnel_test
