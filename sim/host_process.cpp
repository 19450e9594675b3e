#include "host_process.hpp"

#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace varnel_sim {

TempDir::TempDir() {
    char templ[] = "/tmp/varnel-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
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
            if (n <= 0) {
                *open = false;
            } else {
                text->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd, rlim_t file_size_limit) {
    ProcessResult r;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return r;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(121);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (file_size_limit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(123);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid > 0) drain_both(out_pipe[0], err_pipe[0], r.out, r.err);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    return r;
}

} // namespace varnel_sim
