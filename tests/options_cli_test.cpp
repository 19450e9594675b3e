// SPDX-License-Identifier: MIT
// The options through the built tool, each run in a fresh empty folder: the
// format of the file written, help and version, and status 9 for what is
// unknown, with every other file left alone.
#include "cli_cases.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using varnel::OutputFormat;
using varnel_test::include_text;
namespace fs = varnel_test::fs;

using varnel::kBanner;
using varnel::kUsage;

// The version printed is the project's, as the build names it.
const std::string kVersion = varnel_test::filled(varnel::kVersionText, VARNEL_VERSION);

using varnel_test::failure_text;
std::string misplaced(const std::string& option) {
    return failure_text(varnel::kOptionAfterDb0Start + option + varnel::kQuotedEnd);
}

class OptionsRun : public ::testing::Test {
protected:
    varnel_test::ProcessResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{VARNEL_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return varnel_test::run_process(argv, tmp_.path());
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void clear() {
        for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
    }

    varnel_test::TempDir tmp_;
};

TEST_F(OptionsRun, Grid) {
    const std::string done = kBanner + std::string(varnel::kDone);
    const std::string db0 = failure_text(varnel::kInvalidDb0Message);
    const std::string dbmax = failure_text(varnel::kInvalidDbmaxMessage);
    const std::string count = failure_text(varnel::kBadCountMessage);
    struct Row {
        const char* reason;
        std::vector<std::string> args;
        int status;
        std::string console;
        const char* file; // nullptr: the folder stays empty
        OutputFormat format = OutputFormat::avra;
        std::int32_t db0 = 1280, dbmax = 65535;
    };
    const OutputFormat gas = OutputFormat::gas, c = OutputFormat::c, avra = OutputFormat::avra;
    const Row rows[] = {
        {"gas, one word", {"--format=gas", "1280", "65535", "t.S"}, 0, done, "t.S", gas},
        {"c, two words", {"--format", "c", "2000", "3000", "t.c"}, 0, done, "t.c", c, 2000, 3000},
        {"avra named", {"--format=avra", "65535", "1280"}, 0, done, "log.txt", avra, 65535, 1280},
        {"the default path for every format", {"--format=c", "1280", "65535"}, 0, done, "log.txt", c},
        {"-- before db0", {"--", "1280", "65535"}, 0, done, "log.txt", avra},
        {"a format, then --", {"--format=gas", "--", "1280", "65535", "g.S"}, 0, done, "g.S", gas},
        {"the last format counts", {"--format=c", "--format=gas", "1280", "65535"}, 0, done, "log.txt", gas},
        {"unknown option", {"--bogus", "1280", "65535"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--bogus") + varnel::kQuotedEnd),
         nullptr},
        {"unknown option after a good one", {"--format=c", "--verbose", "1280", "65535"}, 9,
         failure_text(varnel::kUnknownOptionStart + std::string("--verbose") + varnel::kQuotedEnd), nullptr},
        {"unknown format", {"--format=nasm", "1280", "65535"}, 9,
         failure_text(varnel::kUnknownFormatStart + std::string("nasm") + varnel::kQuotedEnd), nullptr},
        {"unknown format, two words", {"--format", "C", "1280", "65535"}, 9,
         failure_text(varnel::kUnknownFormatStart + std::string("C") + varnel::kQuotedEnd), nullptr},
        {"--format without a name", {"--format"}, 9, failure_text(varnel::kUnknownFormatStart + std::string("") + varnel::kQuotedEnd), nullptr},
        {"--format= with an empty name", {"--format=", "1280", "65535"}, 9,
         failure_text(varnel::kUnknownFormatStart + std::string("") + varnel::kQuotedEnd), nullptr},
        {"unknown option before a bad count", {"--x"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--x") + varnel::kQuotedEnd),
         nullptr},
        {"-5 is db0, out of range", {"-5", "1280"}, 3, db0, nullptr},
        {"-1280 is db0, out of range", {"-1280", "1280"}, 3, db0, nullptr},
        {"--1280 is db0, unreadable", {"--1280", "1280"}, 2, db0, nullptr},
        {"-- and a dash is db0, unreadable", {"---format=gas", "1280", "65535"}, 2, db0, nullptr},
        {"options only before db0", {"1280", "--format=gas", "65535"}, 9, misplaced("--format=gas"), nullptr},
        {"an option after dbmax is no path", {"1280", "65535", "--format=gas"}, 9, misplaced("--format=gas"),
         nullptr},
        {"--format after dbmax", {"1280", "65535", "--format", "c"}, 9, misplaced("--format"), nullptr},
        {"help after the path", {"1280", "65535", "t.S", "--help"}, 9, misplaced("--help"), nullptr},
        {"version after the path", {"1280", "65535", "--version"}, 9, misplaced("--version"), nullptr},
        {"quiet after dbmax", {"--quiet", "1280", "65535", "--quiet"}, 9, misplaced("--quiet"), nullptr},
        {"even with a bad count", {"1280", "--help"}, 9, misplaced("--help"), nullptr},
        {"-- ends the options, none may follow db0", {"--", "1280", "65535", "--format=c"}, 9,
         misplaced("--format=c"), nullptr},
        {"another name beginning with -- is a path", {"1280", "65535", "--out.txt"}, 0, done, "--out.txt"},
        {"quiet: nothing on the console", {"--quiet", "1280", "65535"}, 0, "", "log.txt"},
        {"quiet with a format", {"--format=c", "--quiet", "2000", "3000", "q.c"}, 0, "", "q.c", c, 2000, 3000},
        {"quiet and a failure: the same text as without", {"--quiet", "1280", "abc"}, 4, dbmax, nullptr},
        {"quiet and a bad count", {"--quiet", "1280"}, 1, count, nullptr},
        {"quiet and an unknown option", {"--quiet", "--bogus"}, 9,
         failure_text(varnel::kUnknownOptionStart + std::string("--bogus") + varnel::kQuotedEnd), nullptr},
        {"options do not count as arguments", {"--format=gas", "1280"}, 1, count, nullptr},
        {"-- does not count as an argument", {"--", "1280"}, 1, count, nullptr},
        {"version", {"--version"}, 0, kVersion, nullptr},
        {"version wins over what follows", {"--version", "1280", "65535"}, 0, kVersion, nullptr},
        {"version after quiet", {"--quiet", "--version"}, 0, kVersion, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        clear();
        const varnel_test::ProcessResult r = run(row.args);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ(row.console, r.out);
        EXPECT_EQ("", r.err);
        if (row.file == nullptr) {
            EXPECT_TRUE(entries().empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{row.file}, entries());
            EXPECT_EQ(include_text(row.db0, row.dbmax, row.format), varnel_test::read_file(tmp_.path() / row.file));
        }
    }
}

// The help text names the options, every format and every status, and writes
// no file, whatever follows it.
TEST_F(OptionsRun, Help) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--help", "1280", "65535", "t.S"}, {"--format=c", "--help"}}) {
        SCOPED_TRACE(args.size());
        clear();
        const varnel_test::ProcessResult r = run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(entries().empty());
        const std::string usage = "usage: varnel [--quiet] [--format=avra|gas|c] db0 dbmax [path]\n";
        ASSERT_EQ(kBanner + usage, r.out.substr(0, std::string(kBanner).size() + usage.size()));
        // The tool of the build tree names the routine folder the build lays out beside it.
        const std::string folder = (fs::path(VARNEL_EXE).parent_path() / "share/varnel").string();
        const std::vector<std::string> words = {
            "--format=NAME", "avra:", "gas:", "c:", "--quiet", "--help", "--version", "--  ", "log.txt",
            "1280..65535", "Exit status: 0", "9 unknown option or format", "option after db0",
            "Options go before db0", "installed in\n  " + folder + "\n"};
        for (const std::string& word : words)
            EXPECT_NE(std::string::npos, r.out.find(word)) << word;
    }
}

// A run that ends with status 9 leaves an existing file exactly as it was.
TEST_F(OptionsRun, UnknownLeavesTheFileAlone) {
    const std::string old(3000, 'x');
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus", "1280", "65535"}, {"--format=x", "1280", "65535", "log.txt"},
          {"1280", "65535", "log.txt", "--format=c"}, {"1280", "65535", "--help"}}) {
        SCOPED_TRACE(args[0] + " ... " + args.back());
        clear();
        varnel_test::write_file(tmp_.path() / "log.txt", old);
        EXPECT_EQ(9, run(args).status);
        EXPECT_EQ(old, varnel_test::read_file(tmp_.path() / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, entries());
    }
}

} // namespace
