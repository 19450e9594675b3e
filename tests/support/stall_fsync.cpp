// SPDX-License-Identifier: MIT
// Test shim, loaded into varnel with LD_PRELOAD. When VARNEL_TEST_STALL_MARK
// names a file, the first fsync of the process creates that file and then waits
// up to 30 s before syncing, or until the test removes the file again, so a test
// can send a signal or change the folder while the run holds its complete but
// not yet renamed file. varnel calls fsync itself; the write calls
// inside the C library's stdio do not go through a symbol a shim could replace.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
    static bool stalled = false;
    const char* mark = std::getenv("VARNEL_TEST_STALL_MARK");
    if (mark != nullptr && !stalled) {
        stalled = true;
        const int m = open(mark, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (m >= 0) close(m);
        for (int i = 0; i < 3000 && access(mark, F_OK) == 0; ++i) usleep(10000);
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
