// SPDX-License-Identifier: MIT
// What the tests and the benchmarks both need on the host: temporary folders,
// whole files, and child processes with their output captured.
#ifndef VARNEL_SIM_HOST_PROCESS_HPP
#define VARNEL_SIM_HOST_PROCESS_HPP

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

namespace varnel_sim {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The Debian package of a program (or file) from scripts/tool-packages, or ""
// for a name the list lacks.
std::string package_of(const std::string& tool);

// What a test or a benchmark says when a program it needs is missing: "TOOL not
// found: install the Debian package PACKAGE", the package from
// scripts/tool-packages (a name the list lacks says so instead).
std::string missing_tool(const std::string& tool);

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& text);

struct ProcessResult {
    int status = -1; // exit status, or -1 when the child did not exit normally
    int signal = 0;  // the signal that ended the child, 0 when it exited
    std::string out, err;
};

// Where the child's standard output goes.
enum class ConsoleSetup {
    pipe,          // a pipe the parent reads into ProcessResult::out
    closed,        // descriptor 1 closed
    file,          // console_file, created or truncated, as the shell's `>`
    file_append,   // console_file, created or appended to, as the shell's `>>`
    broken_pipe,   // a pipe whose reading end is already closed
};

// How the child is started besides its arguments.
struct ChildSetup {
    rlim_t file_size_limit = 0;  // > 0: RLIMIT_FSIZE in the child; SIGXFSZ stays at its default
    ConsoleSetup console = ConsoleSetup::pipe;
    fs::path console_file;       // for ConsoleSetup::file and file_append
    bool ignore_sigpipe = false; // SIGPIPE ignored in the child, as a shell may leave it
    int umask = -1;              // >= 0: the child's umask
    std::vector<std::string> env; // NAME=value entries added to the child's environment
};

// A child started by start_process and not yet waited for.
struct Child {
    int pid = -1;
    int out_fd = -1, err_fd = -1;
};

// Starts argv[0] with its arguments in folder cwd; standard error always goes to
// a pipe, standard output as setup says.
Child start_process(const std::vector<std::string>& argv, const fs::path& cwd, const ChildSetup& setup);

// Whether process pid still runs: neither gone nor a zombie (a child that has
// ended but is not yet waited for). A test waits for a child's mark or state
// while this holds, so a child that ends early ends the wait too.
bool running(int pid);

// Reads the child's pipes to their end and waits for it.
ProcessResult finish_process(Child& child);

// Runs argv[0] with its arguments in folder cwd, capturing standard output and
// standard error through pipes. file_size_limit > 0 sets RLIMIT_FSIZE in the
// child, so that a file written past the limit fails (or SIGXFSZ kills the child).
ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd,
                          rlim_t file_size_limit = 0);
ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd, const ChildSetup& setup);

} // namespace varnel_sim

#endif
