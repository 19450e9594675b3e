// SPDX-License-Identifier: MIT
// The include file as text: sizes, line ends, sample lines and what dbmax may change.
#include "include_writer.hpp"
#include "level_arith.hpp"
#include "support/include_text.hpp"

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
using varnel_test::file_bytes;
using varnel_test::read_numbers;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The three files for 1280/65535, kept under tests/golden/ as reviewed text: a
// change of layout shows as a difference to these files.
std::string golden_file(const char* format) {
    return file_bytes(std::string(VARNEL_GOLDEN_DIR) + "/1280-65535-" + format + ".txt");
}

TEST(IncludeFile1280, EachFormatIsItsGoldenFile) {
    const struct {
        OutputFormat format;
        const char* name;
    } formats[] = {{OutputFormat::avra, "avra"}, {OutputFormat::gas, "gas"}, {OutputFormat::c, "c"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string golden = golden_file(f.name);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(golden, include_text(1280, 65535, f.format));
    }
}

// Line ends are one byte: the text-mode stream of a POSIX system writes "\n" as it is.
TEST(IncludeFile1280, LineEnds) {
    const std::string text = include_text(1280, 65535);
    EXPECT_EQ(39, std::count(text.begin(), text.end(), '\n'));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    EXPECT_EQ(std::string::npos, text.find('\r'));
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
    // Every db0's comment into one text, each ended by a NUL.
    const std::string text = varnel_test::written_text([](std::FILE* f) {
        for (std::int32_t db0 = 1280; db0 <= 65535; ++db0) {
            write_data_comment(f, db0, db0);
            std::fputc('\0', f);
        }
    });
    std::string comment;
    std::vector<std::int32_t> wrong;
    std::int32_t db0 = 1280;
    for (const char c : text) {
        if (c != '\0') {
            comment.push_back(c);
            continue;
        }
        const std::string want = "xmax^0.5=" + std::to_string(db0) + " (+0.00dB)";
        if (comment.find(want) == std::string::npos) wrong.push_back(db0);
        comment.clear();
        ++db0;
    }
    EXPECT_EQ(65536, db0) << "a comment for each db0";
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
    EXPECT_EQ(
        "\t;10*log10(x/x0db) data: x0dB^0.5=65535, xmax^0.5=1280 (-34.19dB), xmin^0.5=1 (-96.33dB)\n",
        varnel_test::written_text([](std::FILE* f) { write_data_comment(f, 65535, 1280); }));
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

// The default stays avra, byte for byte: write_include and write_data_comment
// called without a format write the avra golden file and its first line (the
// helper include_text names its format, so it cannot show this).
TEST(IncludeFile1280, AvraIsTheDefault) {
    using varnel_test::written_text;
    const std::string golden = golden_file("avra");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, written_text([](std::FILE* f) { write_include(f, 1280, 65535); }));
    const std::string first_line = golden.substr(0, golden.find('\n') + 1);
    EXPECT_EQ(first_line, written_text([](std::FILE* f) { write_data_comment(f, 1280, 65535); }));
}

} // namespace
} // namespace varnel
