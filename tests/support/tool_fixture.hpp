// SPDX-License-Identifier: MIT
// The fixture that runs a build of the tool as a user runs it, each test in a
// fresh folder: the command is a prefix (none for the tool of this system,
// wine for varnel.exe), the tool and the arguments, run in the folder work/.
// The Linux command-line, option and output file tests (tool_run.hpp) and the
// Windows command-line tests (tests/windows/wine_cli_test.cpp) derive from it,
// and run the cases of cli_cases.hpp with expect_cases.
#ifndef VARNEL_TESTS_SUPPORT_TOOL_FIXTURE_HPP
#define VARNEL_TESTS_SUPPORT_TOOL_FIXTURE_HPP

#include "../cli_cases.hpp"
#include "host_process.hpp"
#include "include_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varnel_test {

class ToolFixture : public ::testing::Test {
protected:
    // prefix: what comes before the tool on the command line; exe: the tool.
    ToolFixture(std::vector<std::string> prefix, std::string exe) : prefix_(std::move(prefix)), exe_(std::move(exe)) {}

    void SetUp() override {
        root_ = tmp_.path();
        work_ = root_ / "work";
        std::filesystem::create_directory(work_);
    }

    // The command line that runs the program exe (the tool by default) with args.
    std::vector<std::string> command(const std::vector<std::string>& args) const { return command(exe_, args); }
    std::vector<std::string> command(const std::string& exe, const std::vector<std::string>& args) const {
        std::vector<std::string> argv = prefix_;
        argv.push_back(exe);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    varnel_sim::ProcessResult run(const std::vector<std::string>& args, const varnel_sim::ChildSetup& setup = {}) {
        return varnel_sim::run_process(command(args), work_, setup);
    }

    // Names of everything in a folder (the work folder by default), sorted.
    std::vector<std::string> work_entries(const std::filesystem::path& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.empty() ? work_ : folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void clear_work() {
        for (const auto& e : std::filesystem::directory_iterator(work_)) std::filesystem::remove_all(e.path());
    }

    // Runs each case in the emptied work folder and holds the run to it: the
    // status, the console and standard error, and the one file written or an
    // empty folder. as_written turns a text into what this system writes (its
    // line ends), for the console and the file alike.
    void expect_cases(const std::vector<CliCase>& rows, std::string (*as_written)(const std::string&) = nullptr) {
        const auto shown = [as_written](const std::string& text) { return as_written ? as_written(text) : text; };
        for (const CliCase& row : rows) {
            SCOPED_TRACE(row.reason);
            clear_work();
            const varnel_sim::ProcessResult r = run(row.args);
            EXPECT_EQ(row.status, r.status);
            EXPECT_EQ(shown(row.console), r.out);
            EXPECT_EQ(shown(row.err), r.err);
            if (row.effect == FileEffect::none) {
                EXPECT_TRUE(work_entries().empty());
            } else {
                EXPECT_EQ(std::vector<std::string>{row.file}, work_entries());
                EXPECT_EQ(shown(include_text(row.db0, row.dbmax, row.format)), varnel_sim::read_file(work_ / row.file));
            }
        }
    }

    const std::vector<std::string> prefix_;
    const std::string exe_;
    varnel_sim::TempDir tmp_;
    std::filesystem::path root_, work_;
};

} // namespace varnel_test

#endif
