// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace varnel {

// The descriptor of the open output and what a replacing file is given at the commit.
struct OutputSystem {
    int fd = -1;
    bool keeps_owner = false; // the replaced file's owner is given to the new one
    mode_t permissions = 0;   // permission bits the replacing file gets
    uid_t owner = 0;
    gid_t group = 0;
};

namespace {

// Symbolic links followed by name before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// Times what was found at the path may change under the run before it gives up.
constexpr int kMaxAttempts = 8;

// What the run holds of its output file beyond the stream: the folder of the
// final name, the names in it and the file a signal must clean up. The signal
// handler reads it, so it lives in static storage, and armed is set only once
// the rest is complete.
struct RunFile {
    int folder = -1;                     // descriptor of the folder that holds the final name
    char name[NAME_MAX + 1] = {};        // the final name in that folder
    char temporary[NAME_MAX + 1] = {};   // the temporary file's name in that folder
    volatile std::sig_atomic_t armed = 0; // the temporary file exists and is this run's
    dev_t device = 0;                     // identity of the temporary file, checked before removing it
    ino_t inode = 0;
    int in_place = -1;                    // a second descriptor of a regular file written in place
    bool handlers_installed = false;
    sigset_t caught;                      // the signals whose handler this run installed
    struct sigaction previous[NSIG];
};
RunFile g_run;

// Blocks the caught signals while state and file change together.
class SignalGuard {
public:
    SignalGuard() { sigprocmask(SIG_BLOCK, &g_run.caught, &previous_); }
    ~SignalGuard() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    sigset_t previous_;
};

// Removes the run's own temporary file, if it is still the one the run made,
// and empties a regular file written in place. Uses only async-signal-safe calls.
void undo_own_file() {
    if (g_run.armed) {
        struct stat st;
        if (fstatat(g_run.folder, g_run.temporary, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == g_run.device &&
            st.st_ino == g_run.inode)
            unlinkat(g_run.folder, g_run.temporary, 0);
        g_run.armed = 0;
    }
    if (g_run.in_place >= 0) {
        const int ignored = ftruncate(g_run.in_place, 0);
        (void)ignored;
    }
}

// Cleans up, then ends the process as the signal would have.
extern "C" void undo_and_reraise(int sig) {
    undo_own_file();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig); // delivered once the handler returns and the signal is unblocked
}

// Whether a signal's default action ends the process: all but those ignored,
// stopping or continuing by default, and SIGKILL and SIGSTOP, which cannot be caught.
bool ends_the_process(int sig) {
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
#ifdef SIGWINCH
    case SIGWINCH:
#endif
        return false;
    default: return true;
    }
}

// Catches every signal that would end the run while it owns a file and is at
// its default action: one the run's caller ignores stays ignored, one it
// handles stays handled.
void install_handlers() {
    if (g_run.handlers_installed) return;
    sigemptyset(&g_run.caught);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = undo_and_reraise;
    sigfillset(&action.sa_mask); // no other handler runs during the clean-up
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!ends_the_process(sig) || sigaction(sig, nullptr, &g_run.previous[sig]) != 0) continue;
        if (g_run.previous[sig].sa_handler != SIG_DFL || (g_run.previous[sig].sa_flags & SA_SIGINFO) != 0) continue;
        if (sigaction(sig, &action, nullptr) == 0) sigaddset(&g_run.caught, sig);
    }
    g_run.handlers_installed = true;
}

// Gives every caught signal back its earlier action and lets go of the folder.
void release() {
    {
        SignalGuard guard;
        g_run.armed = 0;
        if (g_run.in_place >= 0) close(g_run.in_place);
        g_run.in_place = -1;
    }
    if (g_run.handlers_installed) {
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&g_run.caught, sig) == 1) sigaction(sig, &g_run.previous[sig], nullptr);
        sigemptyset(&g_run.caught);
        g_run.handlers_installed = false;
    }
    if (g_run.folder >= 0) close(g_run.folder);
    g_run.folder = -1;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Opens a folder for the *at calls. A folder that may be searched but not read
// is opened for its path alone where the system can.
int open_folder(int base, const char* folder) {
    int fd = openat(base, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = openat(base, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// Lets go of the folder of the last name looked at.
void leave_folder() {
    if (g_run.folder >= 0) close(g_run.folder);
    g_run.folder = -1;
}

// Splits path at its last slash: opens the folder before it (relative to base)
// as g_run.folder and copies the name after it to g_run.name. Returns 0 or an
// errno; on failure no folder is held, so that a missing folder at the end of a
// link is never taken for a missing name in the link's own folder.
int enter_folder(int base, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int err = 0;
    int fd = -1;
    if (name.empty()) {
        err = EISDIR; // a link to "folder/" names no file
    } else if (name.size() > NAME_MAX) {
        err = ENAMETOOLONG;
    } else if ((fd = open_folder(base, folder.c_str())) < 0) {
        err = errno;
    }
    leave_folder();
    if (err != 0) return err;
    g_run.folder = fd;
    std::memcpy(g_run.name, name.c_str(), name.size() + 1);
    return 0;
}

// Follows symbolic links by name from path, each target read relative to the
// folder of its link, and leaves the folder of the last name in g_run.folder
// and the name in g_run.name. Returns 0 with st from lstat of that name, ENOENT
// when the name does not exist there (a new file or a dangling link), or another
// errno. links tells how many links were followed.
int resolve_final_name(const char* path, struct stat& st, int& links) {
    std::string current = path;
    std::vector<char> target(PATH_MAX + 1);
    leave_folder();
    for (links = 0; links <= kMaxLinks; ++links) {
        // A relative target is read from the folder that holds the link.
        const int base = current[0] == '/' || g_run.folder < 0 ? AT_FDCWD : g_run.folder;
        if (const int err = enter_folder(base, current)) return err;
        if (fstatat(g_run.folder, g_run.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        const ssize_t n = readlinkat(g_run.folder, g_run.name, target.data(), target.size());
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
        if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
        current.assign(target.data(), static_cast<std::size_t>(n));
    }
    return ELOOP;
}

// Six characters for a temporary name, different in every call and process.
void random_suffix(char* out) {
    static unsigned long long state = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state ^= static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
             static_cast<unsigned long long>(now.tv_sec) ^ (static_cast<unsigned long long>(getpid()) << 32);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = kLetters[state % (sizeof kLetters - 1)];
    }
}

// Creates the temporary file beside the final name: a dot, the name (shortened
// so that the whole fits the folder's longest name), a dot and six random
// characters, exclusively, mode 0600 until it is complete. Returns the
// descriptor or -1 with errno set.
int create_temporary() {
    long name_max = fpathconf(g_run.folder, _PC_NAME_MAX);
    if (name_max < 14 || name_max > NAME_MAX) name_max = NAME_MAX;
    std::size_t keep = std::strlen(g_run.name);
    if (keep + 8 > static_cast<std::size_t>(name_max)) keep = static_cast<std::size_t>(name_max) - 8;
    char name[NAME_MAX + 1];
    name[0] = '.';
    std::memcpy(name + 1, g_run.name, keep);
    name[keep + 1] = '.';
    name[keep + 8] = '\0';
    for (int tries = 0; tries < 100; ++tries) {
        random_suffix(name + keep + 2);
        SignalGuard guard;
        const int fd = openat(g_run.folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) == 0) {
            std::memcpy(g_run.temporary, name, sizeof name);
            g_run.device = st.st_dev;
            g_run.inode = st.st_ino;
            g_run.armed = 1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether a failure to create the temporary file means the folder refuses new
// files while the file itself may still be written.
bool folder_refuses_new_files(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Whether the folder is sticky and the rename over the file would be refused:
// only the owner of the file or of the folder (or a privileged user) may.
bool sticky_refuses_rename(const struct stat& file) {
    struct stat folder;
    if (fstat(g_run.folder, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = geteuid();
    return me != 0 && file.st_uid != me && folder.st_uid != me;
}

// Opens a path that is not a regular file (or a path with no name at its end)
// for writing in place, as earlier versions did, but without truncating: should
// a regular file stand there by now, it is emptied only once the run has
// decided to write it in place. Returns the descriptor or -1.
int open_in_place(const char* path) {
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    // A name ending in a slash: the error says that it names a folder.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
}

// Takes a regular file opened by name for writing in place: it is emptied now,
// and again should the write fail. Another run writing the same file in place
// waits for this one (an advisory lock held until the file is committed or
// discarded), so two texts never mix in it.
void take_in_place(OutputFile& file, int fd) {
    file.system->fd = fd;
    file.mode = WriteMode::in_place_file;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    SignalGuard guard;
    g_run.in_place = dup(fd);
    const int ignored = ftruncate(fd, 0);
    (void)ignored;
}

// Takes a descriptor opened in place through the kernel's own reading of the
// path: a regular file among them is emptied again should the write fail.
void adopt_in_place(OutputFile& file, int fd) {
    struct stat st;
    file.system->fd = fd;
    file.mode = WriteMode::in_place_stream;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) take_in_place(file, fd);
}

// Opens the regular file seen as st at the final name for writing in place.
// Returns the descriptor, -1 with errno set, or -1 with errno EAGAIN when
// another file stands there by now.
int open_seen_file(const struct stat& st) {
    const int fd = openat(g_run.folder, g_run.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? (errno = EAGAIN, -1) : -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

// Decides how the file at path is written and opens it: file.system->fd is set, or the
// errno is returned.
int choose_and_open(OutputFile& file, const char* path) {
    const std::size_t path_len = std::strlen(path);
    if (path_len == 0 || path[path_len - 1] == '/') {
        const int fd = open_in_place(path);
        if (fd < 0) return errno;
        adopt_in_place(file, fd);
        return 0;
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct stat st;
        int links = 0;
        const int err = resolve_final_name(path, st, links);
        if (err == ENOENT && g_run.folder >= 0 && links > 0) {
            // A link the kernel follows to what has no name: a pipe or a
            // terminal through /proc/self/fd (as /dev/stdout is), or a deleted
            // file. A regular file that another run has just created at the
            // end of a dangling link is found by name when the run looks again.
            struct stat through;
            const bool exists = stat(path, &through) == 0;
            if (exists && (!S_ISREG(through.st_mode) || attempt + 1 == kMaxAttempts)) {
                const int fd = open_in_place(path);
                if (fd < 0) return errno;
                struct stat opened;
                if (attempt + 1 < kMaxAttempts && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
                    // It became a regular file after all: look again.
                    close(fd);
                    continue;
                }
                adopt_in_place(file, fd);
                return 0;
            }
            if (exists) continue;
        }
        if (err == ENOENT && g_run.folder >= 0) {
            // A new file (or the target of a dangling link).
            const int fd = create_temporary();
            if (fd < 0) return errno;
            file.system->fd = fd;
            file.mode = WriteMode::replace;
            file.system->permissions = 0666 & ~current_umask();
            return 0;
        }
        if (err != 0) return err;
        if (!S_ISREG(st.st_mode)) {
            // A device, a FIFO, a socket or a folder: written in place or refused
            // by open. Truncating means nothing for any of them, and without it a
            // regular file that took the name meanwhile is left as it is.
            file.system->fd = openat(g_run.folder, g_run.name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (file.system->fd < 0 && errno == ELOOP) continue; // a link took the name: look again
            if (file.system->fd >= 0) {
                struct stat opened;
                file.mode = WriteMode::in_place_stream;
                if (fstat(file.system->fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
                    // It became a regular file after all: start again with it.
                    close(file.system->fd);
                    file.system->fd = -1;
                    continue;
                }
            }
            return file.system->fd >= 0 ? 0 : errno;
        }
        // An existing regular file: the run may replace it only where it may
        // write it, the check an open for writing would make (without opening
        // it, which a running program or a lease would refuse).
        if (faccessat(g_run.folder, g_run.name, W_OK, AT_EACCESS) != 0) {
            if (errno == ENOENT) continue; // it went away under the run: look again
            return errno;
        }
        const struct stat& opened = st;
        // In place only where the rename would be refused: a sticky folder
        // that is not ours, or a folder that takes no new file.
        bool in_place = sticky_refuses_rename(opened);
        int temporary = -1;
        if (!in_place) {
            temporary = create_temporary();
            if (temporary < 0) {
                if (!folder_refuses_new_files(errno)) return errno;
                in_place = true;
            }
        }
        if (in_place) {
            const int fd = open_seen_file(opened);
            if (fd < 0) {
                if (errno == EAGAIN) continue;
                return errno;
            }
            take_in_place(file, fd);
            return 0;
        }
        file.system->fd = temporary;
        file.mode = WriteMode::replace;
        file.system->permissions = opened.st_mode & 07777;
        file.system->owner = opened.st_uid;
        file.system->group = opened.st_gid;
        file.system->keeps_owner = opened.st_uid != geteuid() || opened.st_gid != getegid();
        return 0;
    }
    return EAGAIN;
}

// Lets go of the per-system state.
void free_system(OutputFile& file) {
    std::free(file.system);
    file = OutputFile{};
}

} // namespace

int open_output(OutputFile& file, const char* path) {
    file = OutputFile{};
    void* memory = std::calloc(1, sizeof(OutputSystem));
    if (memory == nullptr) return ENOMEM;
    file.system = new (memory) OutputSystem;
    install_handlers();
    const int err = choose_and_open(file, path);
    if (err != 0) {
        if (file.system->fd >= 0) close(file.system->fd);
        free_system(file);
        release();
        return err;
    }
    file.stream = fdopen(file.system->fd, "w");
    if (file.stream == nullptr) {
        const int saved = errno;
        discard_output(file);
        return saved;
    }
    errno = 0;
    return 0;
}

int keep_console_apart(const OutputFile& file, std::FILE* console) {
    if (file.mode != WriteMode::in_place_file) return 0;
    struct stat mine, other;
    if (fstat(file.system->fd, &mine) != 0 || fstat(fileno(console), &other) != 0 || mine.st_dev != other.st_dev ||
        mine.st_ino != other.st_ino)
        return 0;
    // The console text goes nowhere, as it does when the file is replaced (it
    // then goes to the old file, which the rename takes away).
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return errno;
    const int err = dup2(null_fd, fileno(console)) < 0 ? errno : 0;
    close(null_fd);
    return err;
}

int commit_output(OutputFile& file) {
    OutputSystem& sys = *file.system;
    const bool replaces = file.mode == WriteMode::replace;
    const bool regular = replaces || file.mode == WriteMode::in_place_file;
    int err = 0;
    // A write that failed earlier left its errno; EIO when nothing says more.
    if (std::ferror(file.stream)) err = errno != 0 ? errno : EIO;
    if (err == 0 && std::fflush(file.stream) != 0) err = errno;
    // Only the data of a regular file can be synced; a device or a pipe has none to keep.
    // A regular file written in place ends where this run's text ends, whatever
    // was written into it before.
    if (err == 0 && file.mode == WriteMode::in_place_file) {
        const off_t end = lseek(sys.fd, 0, SEEK_CUR);
        if (end < 0 || ftruncate(sys.fd, end) != 0) err = errno;
    }
    if (err == 0 && regular && fsync(sys.fd) != 0 && errno != EINVAL) err = errno;
    if (err == 0 && replaces) {
        // Best effort, as cp -p does: a file that cannot keep its owner still gets the text.
        if (sys.keeps_owner) {
            const int ignored = fchown(sys.fd, sys.owner, sys.group);
            (void)ignored;
        }
        if (fchmod(sys.fd, sys.permissions) != 0) err = errno;
    }
    if (err != 0) {
        discard_output(file);
        return err;
    }
    std::FILE* stream = file.stream;
    file.stream = nullptr;
    sys.fd = -1;
    if (std::fclose(stream) != 0) {
        err = errno;
        discard_output(file);
        return err;
    }
    if (replaces) {
        {
            // The rename and the end of the clean-up duty happen together for a signal.
            SignalGuard guard;
            if (renameat(g_run.folder, g_run.temporary, g_run.folder, g_run.name) == 0) {
                g_run.armed = 0;
            } else {
                err = errno;
            }
        }
        if (err != 0) {
            discard_output(file);
            return err;
        }
        // Best effort: some file systems refuse to sync a folder.
        fsync(g_run.folder);
    }
    release();
    free_system(file);
    return 0;
}

void discard_output(OutputFile& file) {
    if (file.system == nullptr) return;
    if (file.stream != nullptr) {
        std::fclose(file.stream);
    } else if (file.system->fd >= 0) {
        close(file.system->fd);
    }
    {
        SignalGuard guard;
        undo_own_file();
    }
    release();
    free_system(file);
}

const char* output_error_text(int code) { return std::strerror(code); }

} // namespace varnel
