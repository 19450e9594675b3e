// SPDX-License-Identifier: MIT
// The include file as text: sizes, line ends, sample lines and what dbmax may change.
#include "include_writer.hpp"
#include "level_arith.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace varnel {
namespace {

using varnel_test::include_text;
using varnel_test::read_numbers;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class IncludeFile1280 : public ::testing::Test {
protected:
    const std::string text = include_text(1280, 65535);
    const std::vector<std::string> lines = lines_of(text);
};

TEST_F(IncludeFile1280, SizeAndLineEnds) {
    EXPECT_EQ(2074u, text.size());
    EXPECT_EQ(39, std::count(text.begin(), text.end(), '\n'));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    EXPECT_EQ(std::string::npos, text.find('\r'));
}

TEST_F(IncludeFile1280, SampleLines) {
    ASSERT_EQ(39u, lines.size());
    struct Case {
        std::size_t line; // 1-based
        const char* text;
    };
    const Case cases[] = {
        {1, "\t;10*log10(x/x0db) data: x0dB^0.5=1280, xmax^0.5=65535 (+34.19dB), xmin^0.5=1 (-62.14dB)"},
        {2, "\t.equ\tVARNEL_db0=1280\t;sqrt(x) for 0dB"},
        {3, "\t.equ\tVARNEL_dbmax=65535\t;sqrt(x) for max dB"},
        {4, "\t.equ\tVARNEL_dbmax2=4294836225\t;x for max dB"},
        {5, "\t.equ\tVARNEL_sc1m=8\t;section 1 max"},
        {6, "\t.equ\tVARNEL_sc2m=48\t;section 2 max"},
        {7, "\t.equ\tVARNEL_byc1=6165\t;10*log10(2^8/db0^2) [fx 8.8]"},
        {8, "\t.equ\tVARNEL_byc2=12330\t;10*log10(2^16/db0^2) [fx 8.8]"},
        {9, "\t.equ\tVARNEL_byc3=18495\t;10*log10(2^24/db0^2) [fx 8.8]"},
        {10, ""},
        {12, "\t;lookup part 1: x=<1,8>, step=0.125000, [fx 8.8dB]"},
        {13, "Tvarnelp1:\t.dw\t-15907,-15776,-15660,-15554,-15457,-15368,-15286,-15209"},
        {20, "\t.dw\t-13597"},
        {21, ""},
        {23, "\t;lookup part 2: x=<8,48>, step=1.000000, [fx 8.8dB]"},
        {29, "\t.dw\t-11605"},
        {30, ""},
        {32, "\t;lookup part 3: x=<48,256>, step=4.000000, [fx 8.8dB]"},
        {39, "\t.dw\t -9816, -9797, -9779, -9761, -9744"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        EXPECT_EQ(c.text, lines[c.line - 1]);
    }
}

// Facts that hold for every valid pair, checked over a spread of pairs.
TEST(IncludeFile, ShapeForAnyParameters) {
    const std::int32_t pairs[][2] = {{1280, 65535}, {65535, 1280}, {65535, 65535}, {1280, 1280},
                                     {3000, 20000}, {40000, 1300}, {65535, 65534}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]));
        const std::string text = include_text(p[0], p[1]);
        EXPECT_EQ(39, std::count(text.begin(), text.end(), '\n'));
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_EQ(39u, lines.size());

        // The data comment line stands four times, identical each time.
        for (std::size_t n : {11u, 22u, 31u}) EXPECT_EQ(lines[0], lines[n - 1]) << "line " << n;
        EXPECT_EQ(4, std::count(lines.begin(), lines.end(), lines[0]));

        // Labels start in the first column, every other non-empty line with a tab.
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const std::string& l = lines[n];
            if (l.empty()) continue;
            if (l.compare(0, 8, "Tvarnelp") == 0) continue;
            EXPECT_EQ('\t', l[0]) << "line " << n + 1 << ": " << l;
        }

        // The words, read back in order, are the table's words, eight to a row.
        std::vector<std::int32_t> words;
        for (const std::string& l : lines) {
            const std::size_t at = l.find("\t.dw\t");
            if (at == std::string::npos) continue;
            std::string row = l.substr(at + 5);
            std::size_t count = 0;
            for (std::size_t pos = 0; pos <= row.size(); ++count) {
                const std::size_t comma = std::min(row.find(',', pos), row.size());
                const std::string field = row.substr(pos, comma - pos);
                EXPECT_GE(field.size(), 6u) << "field '" << field << "' not padded to six";
                words.push_back(std::atoi(field.c_str()));
                pos = comma + 1;
            }
            EXPECT_LE(count, 8u);
        }
        std::vector<std::int32_t> expected;
        for (const LookupSection& s : kLookupSections)
            for (int i = s.first_index; i <= s.last_index; ++i)
                expected.push_back(section_entry(s, i, reference_x0db(p[0])));
        EXPECT_EQ(expected, words);
    }
}

TEST(IncludeFile, SignedZeroInTheComment) {
    EXPECT_NE(std::string::npos, include_text(65535, 65534).find("xmax^0.5=65534 (-0.00dB)"));
    EXPECT_NE(std::string::npos, include_text(65535, 65535).find("xmax^0.5=65535 (+0.00dB)"));
}

// db0 == dbmax is a level of exactly zero, positive, for every db0: a build whose
// arithmetic drifts writes -0.00 for some of them.
TEST(IncludeFile, EqualDb0AndDbmaxArePlusZeroForEveryDb0) {
    char buf[256];
    std::FILE* f = fmemopen(buf, sizeof buf, "w");
    ASSERT_NE(nullptr, f);
    std::vector<std::int32_t> wrong;
    for (std::int32_t db0 = 1280; db0 <= 65535; ++db0) {
        std::rewind(f);
        write_data_comment(f, db0, db0);
        std::fputc('\0', f);
        std::fflush(f);
        const std::string want = "xmax^0.5=" + std::to_string(db0) + " (+0.00dB)";
        if (std::string(buf).find(want) == std::string::npos) wrong.push_back(db0);
    }
    std::fclose(f);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " db0 without (+0.00dB), the first " << wrong.front();
}

// dbmax enters only the data comment lines, VARNEL_dbmax and VARNEL_dbmax2.
TEST(IncludeFile, DbmaxChangesOnlyItsOwnLines) {
    const std::vector<std::string> a = lines_of(include_text(4000, 65535));
    const std::vector<std::string> b = lines_of(include_text(4000, 1280));
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::size_t> differing;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (a[n] != b[n]) differing.push_back(n + 1);
    EXPECT_EQ((std::vector<std::size_t>{1, 3, 4, 11, 22, 31}), differing);
    EXPECT_EQ("\t.equ\tVARNEL_dbmax2=1638400\t;x for max dB", b[3]);
}

TEST(IncludeFile, DataCommentAlone) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    write_data_comment(f, 65535, 1280);
    std::rewind(f);
    char buf[200] = {};
    ASSERT_NE(nullptr, std::fgets(buf, sizeof buf, f));
    std::fclose(f);
    EXPECT_STREQ(
        "\t;10*log10(x/x0db) data: x0dB^0.5=65535, xmax^0.5=1280 (-34.19dB), xmin^0.5=1 (-96.33dB)\n",
        buf);
}

// The GNU assembler file: the same comment lines, the format's mark and the
// constants as global absolute symbols, tables as global objects in the
// program-memory data section.
TEST(IncludeFileGas, SampleLines) {
    const std::vector<std::string> lines = lines_of(include_text(1280, 65535, OutputFormat::gas));
    const std::vector<std::string> head = {
        "\t;10*log10(x/x0db) data: x0dB^0.5=1280, xmax^0.5=65535 (+34.19dB), xmin^0.5=1 (-62.14dB)",
        "\t.global\tvarnel_tables_format_gas",
        "\t.set\tvarnel_tables_format_gas, 0\t;this file's format: varnel_level.S links only with it",
        "\t.global\tVARNEL_db0",
        "\t.set\tVARNEL_db0, 1280\t;sqrt(x) for 0dB",
        "\t.global\tVARNEL_dbmax",
        "\t.set\tVARNEL_dbmax, 65535\t;sqrt(x) for max dB",
        "\t.global\tVARNEL_dbmax2",
        "\t.set\tVARNEL_dbmax2, 4294836225\t;x for max dB",
    };
    ASSERT_GT(lines.size(), head.size());
    EXPECT_EQ(head, std::vector<std::string>(lines.begin(), lines.begin() + head.size()));
    const char* const section1[] = {
        "\t;lookup part 1: x=<1,8>, step=0.125000, [fx 8.8dB]",
        "\t.section\t.progmem.data,\"a\",@progbits",
        "\t.global\tTvarnelp1",
        "\t.type\tTvarnelp1, @object",
        "\t.size\tTvarnelp1, 114",
        "Tvarnelp1:\t.word\t-15907,-15776,-15660,-15554,-15457,-15368,-15286,-15209",
    };
    const auto at = std::find(lines.begin(), lines.end(), section1[0]);
    ASSERT_NE(lines.end(), at);
    for (std::size_t k = 0; k < std::size(section1); ++k) EXPECT_EQ(section1[k], *(at + k)) << "line " << k;
    EXPECT_EQ("\t.size\tTvarnelp2, 82", *std::find(lines.begin(), lines.end(), "\t.size\tTvarnelp2, 82"));
    EXPECT_EQ("\t.word\t -9816, -9797, -9779, -9761, -9744", lines.back());
}

// The C file: the header first, the format's mark, typed constants (VARNEL_CONSTANT gives each
// the type the header declares), arrays sized as declared in
// include/varnel.h, comments in C syntax, rows separated by commas.
TEST(IncludeFileC, SampleLines) {
    const std::vector<std::string> lines = lines_of(include_text(1280, 65535, OutputFormat::c));
    const std::vector<std::string> head = {
        "\t/* 10*log10(x/x0db) data: x0dB^0.5=1280, xmax^0.5=65535 (+34.19dB), xmin^0.5=1 (-62.14dB) */",
        "#include \"varnel.h\"",
        "VARNEL_TABLES_FORMAT(c);\t/* defines varnel_tables_format_c: varnel_level.c links only with it */",
        "VARNEL_CONSTANT(uint16_t, VARNEL_db0, 1280);\t/* sqrt(x) for 0dB */",
        "VARNEL_CONSTANT(uint16_t, VARNEL_dbmax, 65535);\t/* sqrt(x) for max dB */",
        "VARNEL_CONSTANT(uint32_t, VARNEL_dbmax2, 4294836225UL);\t/* x for max dB */",
        "VARNEL_CONSTANT(uint16_t, VARNEL_sc1m, 8);\t/* section 1 max */",
        "VARNEL_CONSTANT(uint16_t, VARNEL_sc2m, 48);\t/* section 2 max */",
        "VARNEL_CONSTANT(int16_t, VARNEL_byc1, 6165);\t/* 10*log10(2^8/db0^2) [fx 8.8] */",
        "VARNEL_CONSTANT(int16_t, VARNEL_byc2, 12330);\t/* 10*log10(2^16/db0^2) [fx 8.8] */",
        "VARNEL_CONSTANT(int16_t, VARNEL_byc3, 18495);\t/* 10*log10(2^24/db0^2) [fx 8.8] */",
        "",
        "\t/* 10*log10(x/x0db) data: x0dB^0.5=1280, xmax^0.5=65535 (+34.19dB), xmin^0.5=1 (-62.14dB) */",
        "\t/* lookup part 1: x=<1,8>, step=0.125000, [fx 8.8dB] */",
        "const int16_t Tvarnelp1[57] VARNEL_PROGMEM = {",
        "\t-15907,-15776,-15660,-15554,-15457,-15368,-15286,-15209,",
    };
    ASSERT_GT(lines.size(), head.size());
    EXPECT_EQ(head, std::vector<std::string>(lines.begin(), lines.begin() + head.size()));
    const std::vector<std::string> tail = {"\t -9816, -9797, -9779, -9761, -9744", "};"};
    EXPECT_EQ(tail, std::vector<std::string>(lines.end() - 2, lines.end()));
    for (const char* line : {"const int16_t Tvarnelp2[41] VARNEL_PROGMEM = {", "\t-13597", "\t-11605",
                             "const int16_t Tvarnelp3[53] VARNEL_PROGMEM = {"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
}

// Every syntax holds the avra file's numbers and its comments, in the same order.
TEST(IncludeFile, EverySyntaxHoldsTheSameNumbersAndComments) {
    const std::int32_t pairs[][2] = {{1280, 65535}, {65535, 1280}, {65535, 65535}, {1280, 1280}, {40000, 1300}};
    for (const auto& p : pairs) {
        const varnel_test::IncludeNumbers avra = read_numbers(include_text(p[0], p[1]));
        ASSERT_EQ(8u, avra.constants.size());
        EXPECT_EQ(p[0], avra.constants.at("VARNEL_db0"));
        EXPECT_EQ(57u, avra.words[0].size());
        EXPECT_EQ(41u, avra.words[1].size());
        EXPECT_EQ(53u, avra.words[2].size());
        EXPECT_EQ(15u, avra.comments.size()); // 4 data lines, 8 constants, 3 sections
        for (OutputFormat format : {OutputFormat::gas, OutputFormat::c}) {
            SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]) +
                         (format == OutputFormat::gas ? " gas" : " c"));
            const varnel_test::IncludeNumbers other = read_numbers(include_text(p[0], p[1], format));
            EXPECT_EQ(avra.constants, other.constants);
            for (int n = 0; n < 3; ++n) EXPECT_EQ(avra.words[n], other.words[n]) << "Tvarnelp" << n + 1;
            EXPECT_EQ(avra.comments, other.comments);
        }
    }
}

// The default stays avra, byte for byte.
TEST(IncludeFile, AvraIsTheDefault) {
    EXPECT_EQ(include_text(2000, 3000), include_text(2000, 3000, OutputFormat::avra));
    EXPECT_NE(include_text(2000, 3000), include_text(2000, 3000, OutputFormat::gas));
}

} // namespace
} // namespace varnel
