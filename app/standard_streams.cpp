// SPDX-License-Identifier: MIT
// Standard output at exit, the same on every system; the start-up of the
// streams is in standard_streams_posix.cpp and standard_streams_win.cpp.
#include "standard_streams.hpp"

#include "console_text.hpp"
#include "run_status.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {

int close_console(int status, bool console_was_closed) {
    int err = console_was_closed ? EBADF : 0;
    // A line-buffered console fails during the run and the reason is gone by now;
    // closing the stream writes the rest and usually fails again with it.
    const bool earlier_error = std::ferror(stdout) != 0;
    // The flush comes apart from the close: some C libraries (wine's msvcrt)
    // report a failed flush there only, and fclose then says 0.
    errno = 0;
    if (std::fflush(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (earlier_error && err == 0) err = EIO;
    if (err == 0) return status;
    std::fputs(kConsoleLostStart, stderr);
    std::fputs(std::strerror(err), stderr);
    std::fputc('\n', stderr);
    // A run that failed keeps its own status: 8 only replaces success.
    return status == status_done ? status_console_lost : status;
}

} // namespace varnel
