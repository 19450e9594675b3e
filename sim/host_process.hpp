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

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& text);

struct ProcessResult {
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

// Runs argv[0] with its arguments in folder cwd, capturing standard output and
// standard error through pipes. file_size_limit > 0 sets RLIMIT_FSIZE in the child
// and ignores SIGXFSZ there, so that a file written past the limit fails with EFBIG.
ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd,
                          rlim_t file_size_limit = 0);

} // namespace varnel_sim

#endif
