// SPDX-License-Identifier: MIT
// The built varnel run as a user runs it, each time in a fresh empty folder:
// arguments, exit status, console text and which file is written. How the
// file is written is tested in output_file_test.cpp.
#include "support/tool_run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace varnel_test;
using fs::path;

using CliRun = ToolRun;

// Cases of this system alone: bytes in a path that another system's names
// cannot hold. Raw CSI, U+0085, U+009B, U+202E, U+2066, then a euro sign
// (kept) and an overlong form of U+009B (no UTF-8: its stray bytes are escaped).
std::vector<CliCase> posix_cases() {
    const std::string c1_path =
        "missing/\x9b" "2J\xc2\x85\xc2\x9b\xe2\x80\xae\xe2\x81\xa6\xe2\x82\xac\xe0\x82\x9b";
    const std::string c1_shown =
        "missing/\\x9b" "2J\\xc2\\x85\\xc2\\x9b\\xe2\\x80\\xae\\xe2\\x81\\xa6\xe2\x82\xac\xe0\\x82\\x9b";
    // U+009F raw and in UTF-8, U+061C, U+200E, U+200F, U+2028, U+2029, each
    // after a neighbour shown as it is: U+061B, U+200D, U+2027, U+00A0.
    const std::string marks_path = "missing/\x9f\xc2\x9f\xd8\x9b\xd8\x9c\xe2\x80\x8d\xe2\x80\x8e"
                                   "\xe2\x80\x8f\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9\xc2\xa0";
    const std::string marks_shown = "missing/\\x9f\\xc2\\x9f\xd8\x9b\\xd8\\x9c\xe2\x80\x8d\\xe2\\x80\\x8e"
                                    "\\xe2\\x80\\x8f\xe2\x80\xa7\\xe2\\x80\\xa8\\xe2\\x80\\xa9\xc2\xa0";
    return {
        {"\\x1f and \\x01 in a path are escaped", {"1280", "65535", "missing/a\x1f\x01" "b"}, 6,
         cannot("create", "missing/a\\x1f\\x01b"), cause("missing/a\\x1f\\x01b", ENOENT), FileEffect::none},
        {"C1 controls, raw and as UTF-8, and bidirectional controls are escaped; other UTF-8 is not",
         {"1280", "65535", c1_path}, 6, cannot("create", c1_shown), cause(c1_shown, ENOENT), FileEffect::none},
        {"the last C1 control, the marks that reorder and the line and paragraph separators are escaped; "
         "their neighbours are not",
         {"1280", "65535", marks_path}, 6, cannot("create", marks_shown), cause(marks_shown, ENOENT),
         FileEffect::none},
    };
}

TEST_F(CliRun, Grid) {
    std::vector<CliCase> rows = cli_cases(CliSystem::posix);
    for (const CliCase& row : posix_cases()) rows.push_back(row);
    expect_cases(rows);
}

// Standard output redirected to the very file the run writes (the shell's `>`
// and `>>` on log.txt): the file ends up exactly as a run on its own writes it.
// Standard output that cannot take the console text gives status 8 in place of
// success, and the reason on standard error; the file, renamed into place
// already, stays whole. A run that failed keeps its own status.
TEST_F(CliRun, StandardOutput) {
    std::string why;
    const std::string full = full_device(root_, &why);
    ASSERT_FALSE(full.empty()) << why;
    ASSERT_FALSE(std::string(VARNEL_STDBUF).empty()) << varnel_sim::missing_tool("stdbuf");
    using varnel_test::ConsoleSetup;
    const std::string table = include_text(1280, 65535), old(5000, 'x');
    struct Case {
        const char* reason;
        ConsoleSetup console;
        path console_file;
        bool ignore_sigpipe;
        int status;
        int signal;
        std::string err;
        std::vector<std::string> args = {"1280", "65535"};
        std::string file = "";     // what log.txt holds afterwards ("": the tables)
        bool line_buffered = false; // the console line-buffered by stdbuf -oL
    };
    const Case cases[] = {
        {"> log.txt", ConsoleSetup::file, work_ / "log.txt", false, 0, 0, ""},
        {">> log.txt", ConsoleSetup::file_append, work_ / "log.txt", false, 0, 0, ""},
        {"closed", ConsoleSetup::closed, {}, false, 8, 0, console_lost(EBADF)},
        {"a full device", ConsoleSetup::file, full, false, 8, 0, console_lost(ENOSPC)},
        {"a full device, line-buffered: the write fails during the run", ConsoleSetup::file, full, false, 8, 0,
         console_lost(EIO), {"1280", "65535"}, "", true},
        {"a broken pipe with SIGPIPE ignored", ConsoleSetup::broken_pipe, {}, true, 8, 0,
         console_lost(EPIPE)},
        {"a broken pipe with SIGPIPE at its default kills", ConsoleSetup::broken_pipe, {}, false, -1, SIGPIPE, ""},
        {"closed, and --quiet: a run that succeeds had nothing to say", ConsoleSetup::closed, {}, false, 0, 0, "",
         {"--quiet", "1280", "65535"}},
        {"closed, --quiet and --help: the help text is lost", ConsoleSetup::closed, {}, false, 8, 0,
         console_lost(EBADF), {"--quiet", "--help"}, old},
        {"closed, and a failed check keeps its status 1", ConsoleSetup::closed, {}, false, 1, 0,
         console_lost(EBADF), {"1280"}, old},
        {"a full device, and a path in a missing folder keeps status 6", ConsoleSetup::file, full, false, 6, 0,
         cause("missing/x", ENOENT) + console_lost(ENOSPC), {"1280", "65535", "missing/x"}, old},
        {"a full device, and a failed write keeps status 7", ConsoleSetup::file, full, false, 7, 0,
         cause("/dev/full", ENOSPC) + console_lost(ENOSPC), {"1280", "65535", "/dev/full"}, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.args.size() == 3 && c.args[2] == "/dev/full" && full != "/dev/full") continue;
        clear_work();
        write_file(work_ / "log.txt", old);
        ChildSetup setup;
        setup.console = c.console;
        setup.console_file = c.console_file;
        setup.ignore_sigpipe = c.ignore_sigpipe;
        std::vector<std::string> argv = command(c.args);
        if (c.line_buffered) {
            argv.insert(argv.begin(), {VARNEL_STDBUF, "-oL"});
            // stdbuf's library comes before a sanitizer's own run-time library.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setup.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
        }
        const ProcessResult r = run_process(argv, work_, setup);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.signal, r.signal);
        EXPECT_EQ(c.err, r.err);
        // Neither stream's text ended up in the other: the file holds exactly the tables.
        EXPECT_EQ(c.file.empty() ? table : c.file, read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
}

// --help names the routine folder as every message names a path: a folder
// whose name holds ESC, BEL and U+2028 reaches the terminal escaped. The tool
// is copied below such a folder, with share/varnel beside its bin folder.
TEST_F(CliRun, HelpEscapesTheFolderItNames) {
    const std::string name = "r\x1b[2Jb\a\xe2\x80\xa8";
    const path top = work_ / name;
    fs::create_directories(top / "bin");
    fs::create_directories(top / "share" / "varnel");
    fs::copy_file(VARNEL_EXE, top / "bin" / "varnel");
    const ProcessResult r = run_process({(top / "bin" / "varnel").string(), "--help"}, work_);
    EXPECT_EQ(0, r.status);
    const std::string shown = (work_ / "r\\x1b[2Jb\\x07\\xe2\\x80\\xa8" / "share" / "varnel").string();
    EXPECT_NE(std::string::npos, r.out.find("\n  " + shown + "\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
    EXPECT_EQ(std::string::npos, r.out.find('\a'));
}

} // namespace
