// SPDX-License-Identifier: MIT
// The standard streams at start-up on Windows.
#include "standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

namespace varnel {

bool fill_closed_standard_streams() {
    bool console_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        // The C library gives a descriptor without a handle (a process started
        // without that standard handle) -1, or -2 when it has no stream at all.
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2) continue;
        if (fd == 1) console_closed = true;
        const int null_fd = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null_fd < 0) continue;
        if (null_fd != fd) {
            _dup2(null_fd, fd);
            _close(null_fd);
        }
    }
    return console_closed;
}

void let_oversized_writes_fail() {}

} // namespace varnel
