// SPDX-License-Identifier: MIT
// Test shim, loaded into varnel with LD_PRELOAD. When VARNEL_TEST_STALL_MARK
// names a file, the first fsync of the process creates that file and then waits
// before syncing until the test removes the file again, so a test can send a
// signal or change the folder while the run holds its complete but not yet
// renamed file; it stops waiting too once the process that started the run is
// gone (the test died), so that no run is left behind. When
// VARNEL_TEST_CALL_LOG names a file, each fsync appends "sync file", "sync
// folder" or "sync folder failed" to it and each renameat "rename". When
// VARNEL_TEST_FAIL_FOLDER_SYNC is set, a folder's fsync fails with EIO. varnel
// calls these itself; the calls inside the C library's stdio do not go through
// a symbol a shim could replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process that started the run, taken when the shim is loaded: once it is
// gone, the run is another process's child.
const pid_t starter = getppid();

void log_call(const char* line) {
    const char* log = std::getenv("VARNEL_TEST_CALL_LOG");
    if (log == nullptr) return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const ssize_t ignored = write(fd, line, std::strlen(line));
    (void)ignored;
    close(fd);
}

} // namespace

extern "C" int fsync(int fd) {
    static bool stalled = false;
    const char* mark = std::getenv("VARNEL_TEST_STALL_MARK");
    if (mark != nullptr && !stalled) {
        stalled = true;
        const int m = open(mark, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (m >= 0) close(m);
        while (access(mark, F_OK) == 0 && getppid() == starter) usleep(10000);
    }
    struct stat st;
    const bool folder = syscall(SYS_fstat, fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (folder && std::getenv("VARNEL_TEST_FAIL_FOLDER_SYNC") != nullptr) {
        log_call("sync folder failed\n");
        errno = EIO;
        return -1;
    }
    const int result = static_cast<int>(syscall(SYS_fsync, fd));
    log_call(folder ? (result == 0 ? "sync folder\n" : "sync folder failed\n") : "sync file\n");
    return result;
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    const int result = static_cast<int>(syscall(SYS_renameat, from_folder, from, to_folder, to));
    log_call("rename\n");
    return result;
}
