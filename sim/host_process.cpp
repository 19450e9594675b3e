// SPDX-License-Identifier: MIT
#include "host_process.hpp"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace varnel_sim {

// Provides temporary folders, whole-file access and child processes with captured output. A child
// goes through start_process, which prepares arguments and environment, forks and redirects, and
// then finish_process, which empties both pipes before it waits for the exit. run_process does
// both in one go; a caller of the two halves can check on the child with running in between. A
// failed pipe or fork travels on as a pid of -1, which finish_process turns into a default result.
TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this is a writable array and not a pointer
    // to a literal.
    char templ[] = "/tmp/varnel-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string package_of(const std::string& tool) {
    static const struct {
        const char* tool;
        const char* package;
    } packages[] = {
#include "tool_packages.inc"
    };
    for (const auto& p : packages)
        if (tool == p.tool) return p.package;
    return "";
}

std::string missing_tool(const std::string& tool) {
    const std::string package = package_of(tool);
    if (package.empty()) return tool + " not found, and scripts/tool-packages names no Debian package for it";
    return tool + " not found: install the Debian package " + package;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

namespace {

// Reads a pipe to its end while the child runs, so a chatty child never blocks.
void drain_both(int out_fd, int err_fd, std::string& out, std::string& err) {
    char buf[4096];
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        fd_set set;
        FD_ZERO(&set);
        if (out_open) FD_SET(out_fd, &set);
        if (err_open) FD_SET(err_fd, &set);
        if (select((out_fd > err_fd ? out_fd : err_fd) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
        for (auto [fd, open, text] : {std::tuple<int, bool*, std::string*>{out_fd, &out_open, &out},
                                      std::tuple<int, bool*, std::string*>{err_fd, &err_open, &err}}) {
            if (!*open || !FD_ISSET(fd, &set)) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            // 0 is the end of the pipe, which comes once no process holds its writing end; a read
            // error ends that pipe's part too.
            if (n <= 0) {
                *open = false;
            } else {
                text->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
}

} // namespace

// Steps that fail in the child show up as its exit status: 120 for the folder, 121 for a
// redirection, 122 for the size limit, 123 for the program itself.
Child start_process(const std::vector<std::string>& argv, const fs::path& cwd, const ChildSetup& setup) {
    Child child;
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) return child;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return child;
    }
    // Everything the child needs is made before fork: after it, only plain calls.
    std::vector<std::string> env_text;
    // An added entry replaces an inherited one of the same name.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an added PATH=/x replaces PATH=/bin but leaves PATHEXT=.a
        // alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : setup.env) replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> env;
    // env and args hold pointers into env_text and arg_text, which must not change or go away
    // before execve.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text(argv);
    std::vector<char*> args;
    for (std::string& a : arg_text) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string console_file = setup.console_file.string();

    const pid_t pid = fork();
    if (pid == 0) {
        // The folder changes first, so a relative console_file or argv[0] is taken from cwd.
        if (chdir(cwd.c_str()) != 0) _exit(120);
        if (dup2(err_pipe[1], 2) < 0) _exit(121);
        switch (setup.console) {
        case ConsoleSetup::pipe:
            if (dup2(out_pipe[1], 1) < 0) _exit(121);
            break;
        case ConsoleSetup::closed:
            close(1);
            break;
        case ConsoleSetup::file:
        case ConsoleSetup::file_append: {
            const int flags = O_WRONLY | O_CREAT | (setup.console == ConsoleSetup::file ? O_TRUNC : O_APPEND);
            const int fd = open(console_file.c_str(), flags, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
            close(fd);
            break;
        }
        case ConsoleSetup::broken_pipe: {
            int broken[2];
            if (pipe(broken) != 0 || dup2(broken[1], 1) < 0) _exit(121);
            // With no reader left, a write to descriptor 1 raises SIGPIPE, or fails with EPIPE
            // where ignore_sigpipe is set.
            close(broken[0]);
            close(broken[1]);
            break;
        }
        }
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // An ignored signal stays ignored across execve, so both are set here rather than left to
        // what the parent had.
        std::signal(SIGXFSZ, SIG_DFL);
        std::signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        // The console file is already open by now, so this umask does not touch its mode.
        if (setup.umask >= 0) umask(static_cast<mode_t>(setup.umask));
        if (setup.file_size_limit > 0) {
            const rlimit lim{setup.file_size_limit, setup.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
        }
        execve(args[0], args.data(), env.data());
        _exit(123);
    }
    // Were the parent to keep these writing ends, drain_both would never see the end of either
    // pipe.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return child;
    }
    child.pid = pid;
    child.out_fd = out_pipe[0];
    child.err_fd = err_pipe[0];
    return child;
}

bool running(int pid) {
    // The state follows the command name, which may hold ") " itself.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // In "42 (a) b) Z 1" the last ')' closes the name and the state Z stands two past it, so the
    // result is false. A pid that is gone reads as an empty string and gives npos.
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

ProcessResult finish_process(Child& child) {
    ProcessResult r;
    if (child.pid <= 0) return r;
    // Emptied before the wait, as a child stuck on a full pipe would not exit.
    drain_both(child.out_fd, child.err_fd, r.out, r.err);
    close(child.out_fd);
    close(child.err_fd);
    int wstatus = 0;
    if (waitpid(child.pid, &wstatus, 0) == child.pid) {
        if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    }
    // Reset so that a second call returns at the pid test and closes nothing twice.
    child = Child{};
    return r;
}

ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd, const ChildSetup& setup) {
    Child child = start_process(argv, cwd, setup);
    return finish_process(child);
}

ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd, rlim_t file_size_limit) {
    ChildSetup setup;
    setup.file_size_limit = file_size_limit;
    return run_process(argv, cwd, setup);
}

} // namespace varnel_sim
