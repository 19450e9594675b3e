// SPDX-License-Identifier: MIT
// The standard streams at start-up on POSIX systems.
#include "standard_streams.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace varnel {

namespace {

// The identity of the file that fills closed streams, once one was filled.
bool g_filled = false;
struct stat g_filled_file;

// A file that only this process holds: a memory file without a name, or
// where the system makes none (no memfd_create, or a filter refuses it) a
// file without a name in a temporary folder; /dev/null as the last resort.
int open_filler() {
#ifdef MFD_CLOEXEC
    const int fd = memfd_create("varnel-closed-stream", 0);
    if (fd >= 0) return fd;
#endif
#ifdef O_TMPFILE
    static const char* const kFolders[] = {"/dev/shm", "/tmp"};
    for (const char* folder : kFolders) {
        const int unnamed = open(folder, O_RDWR | O_TMPFILE, 0600);
        if (unnamed >= 0) return unnamed;
    }
#endif
    return open("/dev/null", O_RDWR);
}

} // namespace

bool fill_closed_standard_streams() {
    bool console_closed = false;
    int filler = -1;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) console_closed = true;
        // A new descriptor is the lowest free one, which is fd: the lower ones are open.
        const int filled = filler < 0 ? open_filler() : fcntl(filler, F_DUPFD, 0);
        if (filled < 0) continue;
        if (filled != fd) {
            close(filled);
            continue;
        }
        filler = filled;
        // Only a file of the run's own tells a path to it from a path to /dev/null.
        if (!g_filled && fstat(fd, &g_filled_file) == 0) g_filled = S_ISREG(g_filled_file.st_mode);
    }
    return console_closed;
}

bool leads_to_filled_stream(int fd) {
    struct stat st;
    return g_filled && fstat(fd, &st) == 0 && st.st_dev == g_filled_file.st_dev && st.st_ino == g_filled_file.st_ino;
}

void let_oversized_writes_fail() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace varnel
