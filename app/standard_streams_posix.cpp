// SPDX-License-Identifier: MIT
// The standard streams at start-up on POSIX systems.
#include "standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

void let_oversized_writes_fail() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace varnel
