// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnel {

namespace {

// Symbolic links followed by name before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// The name of the file this run created and has not yet renamed or removed. The
// signal handler reads it, so it lives in static storage and is complete before
// g_cleanup_armed is set.
char g_cleanup_path[PATH_MAX + 16];
volatile std::sig_atomic_t g_cleanup_armed = 0;
dev_t g_cleanup_device = 0;
ino_t g_cleanup_inode = 0;

// The final name after following symbolic links, the one a temporary file replaces.
char g_final_path[PATH_MAX];

// Signals that end a run from outside; each removes the run's own file first.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous_actions[3];
bool g_handlers_installed = false;

// Removes the run's own file, then ends the process as the signal would have.
// Uses only async-signal-safe calls.
extern "C" void remove_own_file_and_reraise(int sig) {
    if (g_cleanup_armed) {
        struct stat st;
        if (lstat(g_cleanup_path, &st) == 0 && st.st_dev == g_cleanup_device && st.st_ino == g_cleanup_inode)
            unlink(g_cleanup_path);
        g_cleanup_armed = 0;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    return set;
}

// Catches SIGINT, SIGTERM and SIGHUP while the run owns a file; a signal that
// was ignored when the run began stays ignored.
void install_cleanup_handlers() {
    if (g_handlers_installed) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_own_file_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
        sigaction(kCleanupSignals[i], nullptr, &g_previous_actions[i]);
        if (g_previous_actions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &action, nullptr);
    }
    g_handlers_installed = true;
}

void restore_signal_handlers() {
    if (!g_handlers_installed) return;
    for (int i = 0; i < 3; ++i) sigaction(kCleanupSignals[i], &g_previous_actions[i], nullptr);
    g_handlers_installed = false;
}

// Records the file the run created, so that a signal removes it. Called with
// the cleanup signals blocked: the name and the flag change together.
void arm_cleanup(const char* path, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    std::strcpy(g_cleanup_path, path);
    g_cleanup_device = st.st_dev;
    g_cleanup_inode = st.st_ino;
    g_cleanup_armed = 1;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Appends text to buf[0..len) within size bytes; false when it does not fit.
bool append(char* buf, std::size_t& len, std::size_t size, const char* text, std::size_t n) {
    if (len + n + 1 > size) return false;
    std::memcpy(buf + len, text, n);
    len += n;
    buf[len] = '\0';
    return true;
}

// Follows symbolic links by name from path and leaves the last name in
// g_final_path. Returns 0 with st from lstat of that name, ENOENT when the name
// does not exist (a new file or a dangling link), or another errno.
int resolve_final_name(const char* path, struct stat& st) {
    std::size_t len = 0;
    if (!append(g_final_path, len, sizeof g_final_path, path, std::strlen(path))) return ENAMETOOLONG;
    char target[PATH_MAX];
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (lstat(g_final_path, &st) != 0) return errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        const ssize_t n = readlink(g_final_path, target, sizeof target - 1);
        if (n < 0) return errno;
        target[n] = '\0';
        // A relative target is read from the folder that holds the link.
        const char* slash = std::strrchr(g_final_path, '/');
        len = (target[0] == '/' || slash == nullptr) ? 0 : static_cast<std::size_t>(slash - g_final_path) + 1;
        g_final_path[len] = '\0';
        if (!append(g_final_path, len, sizeof g_final_path, target, static_cast<std::size_t>(n)))
            return ENAMETOOLONG;
    }
    return ELOOP;
}

// Creates the temporary file beside g_final_path: ".NAME." and six random
// characters, exclusively, mode 0600 until it is complete. Returns the
// descriptor or -1 with errno set.
int create_temporary() {
    const char* slash = std::strrchr(g_final_path, '/');
    const std::size_t folder_len = slash == nullptr ? 0 : static_cast<std::size_t>(slash - g_final_path) + 1;
    const char* name = g_final_path + folder_len;
    char templ[sizeof g_cleanup_path];
    std::size_t len = 0;
    if (!append(templ, len, sizeof templ, g_final_path, folder_len) || !append(templ, len, sizeof templ, ".", 1) ||
        !append(templ, len, sizeof templ, name, std::strlen(name)) ||
        !append(templ, len, sizeof templ, ".XXXXXX", 7)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const sigset_t signals = cleanup_signal_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &signals, &previous);
    const int fd = mkstemp(templ);
    if (fd >= 0) arm_cleanup(templ, fd);
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return fd;
}

// Opens path itself for writing, truncating what is there, and tells whether
// this run created it. Returns the descriptor or -1 with errno set.
int open_in_place(const char* path, bool& created) {
    created = false;
    int fd = open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    const sigset_t signals = cleanup_signal_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &signals, &previous);
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        created = true;
        arm_cleanup(path, fd);
    }
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    // A dangling link: O_EXCL will not follow it, so create its target as fopen would.
    if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    return fd;
}

// Whether a failure to create the temporary file means the folder refuses new
// files (or the longer name) while the file itself may still be writable.
bool folder_refuses_temporary(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG;
}

void clear_cleanup() {
    const sigset_t signals = cleanup_signal_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &signals, &previous);
    g_cleanup_armed = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Syncs the folder that holds g_final_path, so the rename itself is on the disk.
// Best effort: some file systems refuse to sync a folder.
void sync_final_folder() {
    const char* slash = std::strrchr(g_final_path, '/');
    char folder[PATH_MAX];
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else {
        const std::size_t len = slash == g_final_path ? 1 : static_cast<std::size_t>(slash - g_final_path);
        std::memcpy(folder, g_final_path, len);
        folder[len] = '\0';
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

int open_output(OutputFile& file, const char* path) {
    file = OutputFile{};
    install_cleanup_handlers();

    // What the path leads to: followed by the kernel, and by name.
    struct stat through;
    const int through_err = stat(path, &through) == 0 ? 0 : errno;
    struct stat last;
    const int last_err = resolve_final_name(path, last);
    const std::size_t final_len = std::strlen(g_final_path);
    const bool names_a_file = final_len > 0 && g_final_path[final_len - 1] != '/';

    // Replace a regular file reached by name (not, say, through /proc), or create a new one.
    const bool replace_existing = through_err == 0 && S_ISREG(through.st_mode) && last_err == 0 &&
                                  S_ISREG(last.st_mode) && last.st_dev == through.st_dev &&
                                  last.st_ino == through.st_ino;
    const bool create_new = through_err == ENOENT && last_err == ENOENT;
    int err = 0;
    if ((replace_existing || create_new) && names_a_file) {
        const int fd = create_temporary();
        if (fd >= 0) {
            file.fd = fd;
            file.replaces = true;
            file.created = true;
            file.regular = true;
            if (replace_existing) {
                file.mode = last.st_mode & 07777;
                file.owner = last.st_uid;
                file.group = last.st_gid;
                file.keeps_owner = last.st_uid != geteuid() || last.st_gid != getegid();
            } else {
                file.mode = 0666 & ~current_umask();
            }
        } else if (!folder_refuses_temporary(errno)) {
            err = errno;
        }
    }
    if (file.fd < 0 && err == 0) {
        bool created = false;
        file.fd = open_in_place(path, created);
        if (file.fd < 0) {
            err = errno;
        } else {
            struct stat st;
            file.created = created;
            file.regular = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
        }
    }
    if (file.fd < 0) {
        restore_signal_handlers();
        return err;
    }
    file.stream = fdopen(file.fd, "w");
    if (file.stream == nullptr) {
        err = errno;
        discard_output(file);
        return err;
    }
    errno = 0;
    return 0;
}

int commit_output(OutputFile& file) {
    int err = 0;
    // A write that failed earlier left its errno; EIO when nothing says more.
    if (std::ferror(file.stream)) err = errno != 0 ? errno : EIO;
    if (err == 0 && std::fflush(file.stream) != 0) err = errno;
    // Only the data of a regular file can be synced; a device or a pipe has none to keep.
    if (err == 0 && file.regular && fsync(file.fd) != 0 && errno != EINVAL) err = errno;
    if (err == 0 && file.replaces) {
        // Best effort, as cp -p does: a file that cannot keep its owner still gets the text.
        if (file.keeps_owner) {
            const int ignored = fchown(file.fd, file.owner, file.group);
            (void)ignored;
        }
        if (fchmod(file.fd, file.mode) != 0) err = errno;
    }
    if (err != 0) {
        discard_output(file);
        return err;
    }
    std::FILE* stream = file.stream;
    file.stream = nullptr;
    file.fd = -1;
    if (std::fclose(stream) != 0) {
        err = errno;
        discard_output(file);
        return err;
    }
    if (file.replaces) {
        // The rename and the end of the cleanup duty happen together for a signal.
        const sigset_t signals = cleanup_signal_set();
        sigset_t previous;
        sigprocmask(SIG_BLOCK, &signals, &previous);
        if (std::rename(g_cleanup_path, g_final_path) == 0) {
            g_cleanup_armed = 0;
        } else {
            err = errno;
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (err != 0) {
            discard_output(file);
            return err;
        }
        sync_final_folder();
    }
    clear_cleanup();
    restore_signal_handlers();
    file = OutputFile{};
    return 0;
}

void discard_output(OutputFile& file) {
    if (file.stream != nullptr) {
        std::fclose(file.stream);
    } else if (file.fd >= 0) {
        close(file.fd);
    }
    if (file.created && g_cleanup_armed) {
        // Remove only the file this run made: a file created in place is checked
        // by identity, since another program may have put its own there since.
        struct stat st;
        if (lstat(g_cleanup_path, &st) == 0 && st.st_dev == g_cleanup_device && st.st_ino == g_cleanup_inode)
            unlink(g_cleanup_path);
    }
    clear_cleanup();
    restore_signal_handlers();
    file = OutputFile{};
}

} // namespace varnel
