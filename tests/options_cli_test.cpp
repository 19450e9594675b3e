// SPDX-License-Identifier: MIT
// The options through the built tool, each run in a fresh empty folder: the
// format of the file written, help and version, and status 9 for what is
// unknown, with every other file left alone.
#include "cli_cases.hpp"
#include "support/test_support.hpp"
#include "support/tool_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = varnel_test::fs;

using varnel::kBanner;

class OptionsRun : public varnel_test::ToolFixture {
protected:
    OptionsRun() : ToolFixture({}, VARNEL_EXE) {}
};

// The cases of the options (tests/cli_cases.hpp), which wine runs too.
TEST_F(OptionsRun, Grid) { expect_cases(varnel_test::option_cases(VARNEL_VERSION)); }

// The help text names the options, every format and every status, and writes
// no file, whatever follows it.
TEST_F(OptionsRun, Help) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--help", "1280", "65535", "t.S"}, {"--format=c", "--help"}}) {
        SCOPED_TRACE(args.size());
        clear_work();
        const varnel_test::ProcessResult r = run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(work_entries().empty());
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
        clear_work();
        varnel_test::write_file(work_ / "log.txt", old);
        EXPECT_EQ(9, run(args).status);
        EXPECT_EQ(old, varnel_test::read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
}

} // namespace
