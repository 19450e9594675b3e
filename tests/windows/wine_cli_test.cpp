// SPDX-License-Identifier: MIT
// varnel.exe run under wine as a user on Linux runs it, each time in a fresh
// empty folder: the same cases as the Linux tool (tests/cli_cases.hpp), with
// the line ends of Windows, then what only Windows has: CRLF files, devices,
// the read-only attribute, a file another program holds, the console
// redirected onto the file, names outside the old code page, Ctrl+C.
// The programs come from the environment that ctest gives (tests/windows).
#include "cli_cases.hpp"
#include "host_process.hpp"
#include "support/include_text.hpp"
#include "support/tool_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using varnel_sim::ChildSetup;
using varnel_sim::ConsoleSetup;
using varnel_sim::ProcessResult;
using varnel_sim::read_file;
using varnel_sim::running;
using varnel_sim::write_file;
using varnel_test::cannot;
using varnel_test::CliCase;
using varnel_test::FileEffect;
using varnel_test::include_text;
using varnel_test::kBanner;
using varnel_test::kDone;

// A program named by the environment, or "" with a failure that says so.
std::string program(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') {
        ADD_FAILURE() << variable << " is not set: run these tests with ctest in the Windows build";
        return "";
    }
    return value;
}

// Text as Windows writes it in text mode: each \n as CR LF.
std::string crlf(const std::string& text) { return varnel_test::marked_before(text, '\n', '\r'); }

// A Linux path as wine names it: drive Z: is the root folder.
std::string windows_path(const fs::path& p) {
    std::string out = "Z:" + p.string();
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The Linux process id of a running Windows program, found by the first word
// of its command line, which wine sets to the program's Windows path; -1 when
// none runs.
int linux_pid_of(const std::string& windows_exe) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line;
        try {
            line = read_file(e.path() / "cmdline");
        } catch (const std::exception&) {
            continue; // ended meanwhile
        }
        if (line.compare(0, windows_exe.size() + 1, windows_exe + ' ') == 0 ||
            line.compare(0, windows_exe.size() + 1, windows_exe + '\0') == 0)
            return std::stoi(name);
    }
    return -1;
}

class WineCli : public varnel_test::ToolFixture {
protected:
    WineCli() : ToolFixture({program("VARNEL_WINE_RUN")}, program("VARNEL_WINDOWS_EXE")) {}

    void SetUp() override {
        ToolFixture::SetUp();
        fs::create_directory(marks_);
    }

    // Waits until the mark stands or the process has ended, however long wine
    // takes, and tells whether the mark stands.
    static bool wait_for(const fs::path& mark, int pid) {
        while (!fs::exists(mark) && running(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(mark);
    }

    // Starts a program and waits until it has made the mark, which it makes
    // once it is where the test wants it, or until it has ended without it;
    // removing the mark lets it go on.
    varnel_sim::Child start_until_marked(const std::vector<std::string>& argv, const fs::path& mark,
                                         const ChildSetup& setup = {}) {
        varnel_sim::Child child = varnel_sim::start_process(argv, work_, setup);
        EXPECT_TRUE(wait_for(mark, child.pid)) << "the program ended without making its mark";
        return child;
    }

    const std::string& wine_ = prefix_.front();
    fs::path marks_ = tmp_.path() / "marks";
};

const std::string kTable = include_text(1280, 65535);
const std::string kDoneText = kBanner + std::string(kDone);

// The cases of the Linux tool and the options: the same status, console text
// and standard error with CR LF line ends, and the same file with CR LF line
// ends.
TEST_F(WineCli, Grid) {
    std::vector<CliCase> rows = varnel_test::cli_cases(varnel_test::CliSystem::windows);
    for (const CliCase& row : varnel_test::option_cases(VARNEL_VERSION)) rows.push_back(row);
    expect_cases(rows, crlf);
}

// Each format is the Linux file with CR LF line ends: nothing else differs.
TEST_F(WineCli, Formats) {
    const struct {
        const char* option;
        varnel::OutputFormat format;
    } formats[] = {{"--format=avra", varnel::OutputFormat::avra},
                   {"--format=gas", varnel::OutputFormat::gas},
                   {"--format=c", varnel::OutputFormat::c}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.option);
        clear_work();
        const ProcessResult r = run({f.option, "2000", "60000", "out.txt"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(crlf(include_text(2000, 60000, f.format)), read_file(work_ / "out.txt"));
    }
}

// An existing file is replaced whole by a good run and left alone by a failed
// one; no temporary file stays either way.
TEST_F(WineCli, ExistingFile) {
    const std::string old(5000, 'x'); // longer than the tables: a file not cut short shows
    const struct {
        std::vector<std::string> args;
        int status;
        bool replaced;
    } cases[] = {{{"1280", "65535"}, 0, true}, {{"1280", "x"}, 4, false}, {{"1280", "65535", "no/such.inc"}, 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        clear_work();
        write_file(work_ / "log.txt", old);
        EXPECT_EQ(c.status, run(c.args).status);
        EXPECT_EQ(c.replaced ? crlf(kTable) : old, read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
}

// A hidden file stays hidden once replaced: the new file takes its attributes.
TEST_F(WineCli, HiddenFile) {
    write_file(work_ / "log.txt", "old");
    ASSERT_EQ(0, varnel_sim::run_process({wine_, "cmd", "/c", "attrib +h log.txt"}, work_).status);
    EXPECT_EQ(0, run({"1280", "65535"}).status);
    EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
    // attrib prints the attributes in the columns before the name: A and H.
    const ProcessResult shown = varnel_sim::run_process({wine_, "cmd", "/c", "attrib log.txt"}, work_);
    EXPECT_NE(std::string::npos, shown.out.substr(0, shown.out.find(':')).find('H')) << shown.out;
}

// NUL is a device in every folder: the text is written to it, nothing is made.
TEST_F(WineCli, Devices) {
    for (const char* device : {"NUL", "nul", "NUL:"}) {
        SCOPED_TRACE(device);
        const ProcessResult r = run({"1280", "65535", device});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(crlf(kDoneText), r.out);
        EXPECT_TRUE(work_entries().empty());
    }
}

// A file with the read-only attribute (wine gives it to a file without write
// permission) is refused with status 6 and stays as it was.
TEST_F(WineCli, ReadOnlyFile) {
    write_file(work_ / "ro.txt", "old");
    ASSERT_EQ(0, chmod((work_ / "ro.txt").c_str(), 0444));
    const ProcessResult r = run({"1280", "65535", "ro.txt"});
    EXPECT_EQ(6, r.status);
    EXPECT_EQ(crlf(cannot("create", "ro.txt")), r.out);
    EXPECT_EQ(crlf(varnel_test::cause("ro.txt", EACCES)), r.err);
    EXPECT_EQ("old", read_file(work_ / "ro.txt"));
    EXPECT_EQ(std::vector<std::string>{"ro.txt"}, work_entries());
}

// A file another program holds open without sharing it (an editor, a running
// build) cannot be replaced: status 7, the old text whole, no temporary file;
// once it is let go, the next run replaces it.
TEST_F(WineCli, HeldFile) {
    write_file(work_ / "held.txt", "old");
    const fs::path mark = marks_ / "held";
    varnel_sim::Child holder = start_until_marked(
        {wine_, program("VARNEL_HOLD_EXE"), "held.txt", windows_path(mark)}, mark);
    const ProcessResult r = run({"1280", "65535", "held.txt"});
    EXPECT_EQ(7, r.status);
    EXPECT_EQ(crlf(cannot("write", "held.txt")), r.out);
    // The system's own words follow; wine's differ from Windows'.
    EXPECT_EQ(0u, r.err.rfind("varnel: held.txt: ", 0)) << r.err;
    EXPECT_EQ("old", read_file(work_ / "held.txt"));
    EXPECT_EQ(std::vector<std::string>{"held.txt"}, work_entries());
    fs::remove(mark);
    EXPECT_EQ(0, varnel_sim::finish_process(holder).status);
    EXPECT_EQ(0, run({"1280", "65535", "held.txt"}).status);
    EXPECT_EQ(crlf(kTable), read_file(work_ / "held.txt"));
}

// Standard output redirected onto the very file: it ends holding exactly the
// table, as on Linux, whether the Linux shell opened it or cmd (which holds it
// open, so that the rename over it fails and the run writes it in place).
TEST_F(WineCli, ConsoleOntoTheTarget) {
    for (const ConsoleSetup console : {ConsoleSetup::file, ConsoleSetup::file_append}) {
        SCOPED_TRACE(console == ConsoleSetup::file ? "> log.txt" : ">> log.txt");
        clear_work();
        write_file(work_ / "log.txt", std::string(5000, 'x'));
        ChildSetup setup;
        setup.console = console;
        setup.console_file = work_ / "log.txt";
        const ProcessResult r = run({"1280", "65535", "log.txt"}, setup);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
    for (const char* redirect : {">", ">>"}) {
        SCOPED_TRACE(std::string("cmd ") + redirect);
        clear_work();
        write_file(work_ / "log.txt", std::string(5000, 'x'));
        const std::string line = windows_path(exe_) + " 1280 65535 log.txt " + redirect + " log.txt";
        const ProcessResult r = varnel_sim::run_process({wine_, "cmd", "/c", line}, work_);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
}

// Names outside code page 1252 reach the file system and the console whole:
// the manifest gives the program the UTF-8 code page.
TEST_F(WineCli, NamesOutsideAscii) {
    for (const char* name : {"gr\xc3\xbc\xc3\x9f" "e.txt", "\xe6\x97\xa5\xe6\x9c\xac.inc", "\xce\xb1\xce\xb2.txt"}) {
        SCOPED_TRACE(name);
        clear_work();
        const ProcessResult r = run({"1280", "65535", name});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(std::vector<std::string>{name}, work_entries());
        EXPECT_EQ(crlf(kTable), read_file(work_ / name));
        const ProcessResult missing = run({"1280", "65535", std::string("no/") + name});
        EXPECT_EQ(crlf(cannot("create", std::string("no/") + name)), missing.out);
    }
}

// A path longer than the 260 characters of old Windows programs, in a new and
// in an existing file: both replaced whole (through the \\?\ form).
TEST_F(WineCli, LongPath) {
    fs::path folder = work_;
    std::string relative;
    for (int i = 0; i < 3; ++i) {
        const std::string name(100, static_cast<char>('a' + i));
        folder /= name;
        relative += name + "/";
    }
    fs::create_directories(folder);
    relative += "tables.inc";
    ASSERT_GT(windows_path(work_ / relative).size(), 300u);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        if (existing) write_file(folder / "tables.inc", std::string(5000, 'x'));
        const ProcessResult r = run({"1280", "65535", relative});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(crlf(kTable), read_file(folder / "tables.inc"));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        EXPECT_EQ(std::vector<std::string>{"tables.inc"}, names);
    }
}

// A console that cannot take the text gives status 8 in place of success.
TEST_F(WineCli, ConsoleLost) {
    for (const ConsoleSetup console : {ConsoleSetup::closed, ConsoleSetup::broken_pipe}) {
        SCOPED_TRACE(console == ConsoleSetup::closed ? "closed" : "broken pipe");
        clear_work();
        ChildSetup setup;
        setup.console = console;
        const ProcessResult r = run({"1280", "65535"}, setup);
        EXPECT_EQ(8, r.status);
        EXPECT_EQ(0u, r.err.rfind(varnel::kConsoleLostStart, 0)) << r.err;
        EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
    }
    // A quiet run had nothing to say: a closed console lost nothing.
    clear_work();
    ChildSetup closed;
    closed.console = ConsoleSetup::closed;
    EXPECT_EQ(0, run({"--quiet", "1280", "65535"}, closed).status);
}

// Options: unknown ones and those after db0 give status 9; --quiet prints
// nothing on success; --version and --help print their texts.
TEST_F(WineCli, Options) {
    const std::string usage = kBanner + std::string(varnel::kUsage);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string console;
    } cases[] = {
        {{"--bogus", "1280", "65535"}, 9, usage + varnel::kUnknownOptionStart + "--bogus" + varnel::kQuotedEnd},
        {{"--format=nasm", "1280", "65535"}, 9, usage + varnel::kUnknownFormatStart + "nasm" + varnel::kQuotedEnd},
        {{"1280", "65535", "--quiet"}, 9, usage + varnel::kOptionAfterDb0Start + "--quiet" + varnel::kQuotedEnd},
        {{"--quiet", "1280", "65535"}, 0, ""},
        {{"--quiet", "1280"}, 1, usage + varnel::kBadCountMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        clear_work();
        const ProcessResult r = run(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(crlf(c.console), r.out);
    }
    const ProcessResult version = run({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.rfind("varnel ", 0)) << version.out;
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("Exit status: 0 written;")) << help.out;
}

// --help names the routine folder of the zip's layout, found from where
// varnel.exe was unpacked: share\varnel beside its bin folder.
TEST_F(WineCli, HelpNamesTheUnpackedRoutineFolder) {
    const fs::path top = tmp_.path() / "varnel-unpacked";
    fs::create_directories(top / "bin");
    fs::create_directories(top / "share" / "varnel");
    fs::copy_file(exe_, top / "bin" / "varnel.exe");
    const ProcessResult help = varnel_sim::run_process(command((top / "bin" / "varnel.exe").string(), {"--help"}), work_);
    EXPECT_EQ(0, help.status);
    const std::string line = "\r\n  " + windows_path(top / "share" / "varnel") + "\r\n";
    EXPECT_NE(std::string::npos, help.out.find(line)) << help.out;
}

// Ctrl+C, sent from the Linux side as wine receives it, while the run holds its
// complete temporary file: the temporary file goes, the old file stays whole,
// and the status is that of a program Ctrl+C ends on Windows, STATUS_CONTROL_C_EXIT
// (0xC000013A), of which Linux sees the low byte. Once the file is renamed
// into place, Ctrl+C no longer ends the run that way: it finishes, status 0,
// so the status tells which file is there. Each step waits for the run's own
// mark (made by varnel_stall.exe where it stalls), however long wine takes.
// The interrupted runs are started by cmd, which waits for them as a Windows
// program does: the wine server closes what a run held (the temporary file
// marked for deletion goes then) before it tells the run's end, while the
// run's own Linux process may be gone before that.
TEST_F(WineCli, Interrupt) {
    const fs::path mark = marks_ / "stalled";
    const std::string stall = windows_path(program("VARNEL_STALL_EXE"));
    // Ctrl+C to the tool itself, not to cmd that started it.
    const auto ctrl_c_to_the_tool = [&] {
        const int pid = linux_pid_of(stall);
        return pid > 0 && kill(pid, SIGINT) == 0;
    };
    ChildSetup setup;
    setup.env = {"VARNEL_TEST_STALL_MARK=" + windows_path(mark)};
    write_file(work_ / "log.txt", "old");
    varnel_sim::Child child =
        varnel_sim::start_process({wine_, "cmd", "/c", stall + " 1280 65535 log.txt"}, work_, setup);
    ASSERT_TRUE(wait_for(mark, child.pid)) << "the run never stalled";
    EXPECT_EQ(2u, work_entries().size()) << "the temporary file stands beside the old one";
    ASSERT_TRUE(ctrl_c_to_the_tool()) << "the tool under cmd is not found in /proc";
    const ProcessResult r = varnel_sim::finish_process(child);
    EXPECT_EQ(0xC000013A & 0xff, r.status);
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    EXPECT_EQ("old", read_file(work_ / "log.txt"));
    fs::remove(mark);

    // Written in place (standard output onto the file from cmd), an interrupted
    // run leaves the file empty, never a part of the table.
    write_file(work_ / "log.txt", std::string(5000, 'x'));
    varnel_sim::Child in_place =
        varnel_sim::start_process({wine_, "cmd", "/c", stall + " 1280 65535 log.txt > log.txt"}, work_, setup);
    ASSERT_TRUE(wait_for(mark, in_place.pid)) << "the run under cmd never stalled";
    EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt")) << "the whole text is there, not yet flushed";
    ASSERT_TRUE(ctrl_c_to_the_tool()) << "the tool under cmd is not found in /proc";
    varnel_sim::finish_process(in_place);
    EXPECT_EQ("", read_file(work_ / "log.txt"));
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    fs::remove(mark);

    // Ctrl+C just after the rename (the run stalls there): the file holds the
    // new text, and the run ends as a run that wrote it.
    write_file(work_ / "log.txt", "old");
    const fs::path event = marks_ / "event";
    ChildSetup after_rename;
    after_rename.env = {"VARNEL_TEST_STALL_RENAME_MARK=" + windows_path(mark),
                        "VARNEL_TEST_EVENT_MARK=" + windows_path(event)};
    varnel_sim::Child renamed = varnel_sim::start_process(
        command(program("VARNEL_STALL_EXE"), {"1280", "65535", "log.txt"}), work_, after_rename);
    ASSERT_TRUE(wait_for(mark, renamed.pid)) << "the run never stalled after its rename";
    EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
    kill(renamed.pid, SIGINT);
    // The event has arrived once the stalled run has made its event mark; the
    // tool's handler runs right after and must let it pass, since the file is
    // at its path: a handler that ended the run would end it here, while it
    // still waits for the stall mark.
    ASSERT_TRUE(wait_for(event, renamed.pid)) << "the run ended before it saw the event";
    fs::remove(mark);
    const ProcessResult done = varnel_sim::finish_process(renamed);
    EXPECT_EQ(0, done.status);
    EXPECT_EQ(crlf(kDoneText), done.out);
    EXPECT_EQ(crlf(kTable), read_file(work_ / "log.txt"));
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
}

} // namespace
