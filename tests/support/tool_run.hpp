// SPDX-License-Identifier: MIT
// The built varnel run as a user runs it, each test in a fresh folder, on a
// POSIX system: the fixture the command-line, option and output file tests
// share (tool_fixture.hpp with no command prefix, and what only POSIX has:
// file size limits, an ordinary user, shims; the texts of the console come
// from cli_cases.hpp).
#ifndef VARNEL_TESTS_SUPPORT_TOOL_RUN_HPP
#define VARNEL_TESTS_SUPPORT_TOOL_RUN_HPP

#include "../cli_cases.hpp"
#include "test_support.hpp"
#include "tool_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace varnel_test {

// Gives a folder write permission back when it goes, so that it can be removed.
struct WritableAgain {
    fs::path folder;
    ~WritableAgain() { chmod(folder.c_str(), 0755); }
};

// Names in a folder that look like a run's temporary file for `name`: ".NAME." and six more.
inline std::vector<std::string> temporaries(const fs::path& folder, const std::string& name) {
    std::vector<std::string> found;
    const std::string prefix = "." + name + ".";
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.compare(0, prefix.size(), prefix) == 0) found.push_back(n);
    }
    return found;
}

// A fresh folder for one run; the console is captured through pipes, which a
// file size limit does not touch.
class ToolRun : public ToolFixture {
protected:
    ToolRun() : ToolFixture({}, VARNEL_EXE) {}

    void SetUp() override {
        ToolFixture::SetUp();
        // The shim's mark, which a run as an ordinary user makes too.
        fs::create_directory(mark_.parent_path());
        chmod(mark_.parent_path().c_str(), 0777);
    }

    using ToolFixture::run;
    ProcessResult run(const std::vector<std::string>& args, rlim_t file_size_limit) {
        return run_process(command(args), work_, file_size_limit);
    }

    // The run as an ordinary user (nobody when the tests run as root), whom
    // permissions bind; the work folder becomes reachable for that user.
    ProcessResult run_as_ordinary_user(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
        if (!can_run_as_ordinary_user()) return {};
        open_to_ordinary_user();
        return run_process(as_ordinary_user(command(args)), work_, setup);
    }

    // The run started by sh after the shell command `before` (`ulimit -n 5`,
    // `exec 2>&-`), as an ordinary user when asked.
    ProcessResult run_after(const std::string& before, const std::vector<std::string>& args,
                            const ChildSetup& setup = {}, bool as_ordinary = false) {
        std::vector<std::string> argv{"/bin/sh", "-c", before + "; exec \"$0\" \"$@\""};
        if (as_ordinary) {
            if (!can_run_as_ordinary_user()) return {};
            open_to_ordinary_user();
            argv.push_back(reachable_by_ordinary_user(VARNEL_EXE));
            argv.insert(argv.end(), args.begin(), args.end());
            argv = as_ordinary_user(argv);
        } else {
            const std::vector<std::string> tool = command(args);
            argv.insert(argv.end(), tool.begin(), tool.end());
        }
        return run_process(argv, work_, setup);
    }

    bool can_run_as_ordinary_user() {
        if (running_as_root() && std::string(VARNEL_SETPRIV).empty()) {
            ADD_FAILURE() << varnel_sim::missing_tool("setpriv");
            return false;
        }
        return true;
    }

    void open_to_ordinary_user() {
        chmod(root_.c_str(), 0755);
        chmod(work_.c_str(), 0755);
    }

    // The environment that loads a test shim into the tool (reachable by the
    // ordinary user when asked), before a sanitizer's own run-time library.
    static std::vector<std::string> shim_env(const std::string& shim, bool as_ordinary) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"LD_PRELOAD=" + (as_ordinary ? reachable_by_ordinary_user(shim) : shim),
                std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    }

    // Starts a run that stops inside its fsync (the shim) and waits until it is
    // there (or has ended without getting there): its file is then complete
    // and not yet renamed. Removing mark_ lets it go on.
    Child start_stalled(const std::vector<std::string>& args, bool as_ordinary = false) {
        fs::remove(mark_);
        ChildSetup setup;
        setup.env = shim_env(VARNEL_STALL_SHIM, as_ordinary);
        setup.env.push_back("VARNEL_TEST_STALL_MARK=" + mark_.string());
        std::vector<std::string> argv = command(args);
        if (as_ordinary) {
            open_to_ordinary_user();
            argv = as_ordinary_user(argv);
        }
        Child child = start_process(argv, work_, setup);
        while (!fs::exists(mark_) && running(child.pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::exists(mark_)) << "the run ended before it reached fsync";
        return child;
    }

    fs::path mark_ = tmp_.path() / "marks" / "stalled";
};

} // namespace varnel_test

#endif
