// SPDX-License-Identifier: MIT
#include "standard_streams.hpp"

#include "run_status.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {

bool fill_closed_standard_streams() {
    bool console_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) console_closed = true;
        // open returns the lowest free descriptor, which is fd: the lower ones are open.
        const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
    return console_closed;
}

int close_console(int status, bool console_was_closed) {
    int err = console_was_closed ? EBADF : 0;
    // A line-buffered console fails during the run and the reason is gone by now;
    // closing the stream writes the rest and usually fails again with it.
    const bool earlier_error = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (earlier_error && err == 0) err = EIO;
    if (err == 0) return status;
    std::fputs("varnel: write error on standard output: ", stderr);
    std::fputs(std::strerror(err), stderr);
    std::fputc('\n', stderr);
    // A run that failed keeps its own status: 8 only replaces success.
    return status == status_done ? status_console_lost : status;
}

} // namespace varnel
