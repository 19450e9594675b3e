// SPDX-License-Identifier: MIT
// Test shim, loaded into varnel with LD_PRELOAD. VARNEL_TEST_FAIL holds rules
// NAME:N[:ERRNO], separated by commas: the N-th call of NAME fails (N = 0:
// every call), with ERRNO (a number) or the call's usual error (fstat EIO,
// fdopen ENOMEM, a duplicated descriptor, by dup or fcntl, EMFILE, renameat
// EPERM, ftruncate EIO, statx ENOSYS, memfd_create ENOSYS, fremovexattr EIO,
// unlinkat EBUSY, fchown EPERM, fsetxattr EIO, listxattr EIO, which stands for
// flistxattr and llistxattr alike); the calls before and after it run as they would. When
// VARNEL_TEST_FAIL_MARK names a file, a failed call creates it, so a test
// knows the call was reached. VARNEL_TEST_VANISH=NAME removes NAME just before
// the first openat of it for writing, as another process could between the
// run's look at the name and its open; VARNEL_TEST_PLANT=PREFIX creates a
// file named like the first name beginning with PREFIX that the run creates,
// just before it does, as another process could; VARNEL_TEST_SWAP=NAME:TARGET:UID
// replaces NAME by a symbolic link to TARGET owned by UID just before the
// first open or openat for writing of a path ending in NAME, as another user
// could between the run's look and its open; VARNEL_TEST_FIFO_AT_STAT=PATH:FIFO
// makes a FIFO at FIFO just before the first stat of PATH, and
// VARNEL_TEST_LINK_AT_OPEN=PATH:LINK:TARGET:UID replaces LINK by a symbolic
// link to TARGET owned by UID just before the first open of PATH for
// writing, as another user could while a run asks the kernel what stands at
// PATH and then opens it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The calls a rule may name, each with its own count.
const char* const kCalls[] = {"fstat",     "fdopen",       "dup",          "renameat",  "ftruncate",
                              "statx",     "memfd_create", "fremovexattr", "unlinkat",  "fchown",
                              "listxattr", "fsetxattr"};
int g_counts[sizeof kCalls / sizeof kCalls[0]];

// Whether this call of name is one to fail, with the error to give in *err
// (usual when the rule names none); counts the calls of name.
bool fails_now(const char* name, int usual, int* err) {
    const char* rules = std::getenv("VARNEL_TEST_FAIL");
    if (rules == nullptr) return false;
    int* count = nullptr;
    for (std::size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i)
        if (std::strcmp(kCalls[i], name) == 0) count = &g_counts[i];
    if (count == nullptr) return false;
    const std::size_t length = std::strlen(name);
    bool counted = false;
    for (const char* rule = rules; rule != nullptr && *rule != '\0';) {
        if (std::strncmp(rule, name, length) == 0 && rule[length] == ':') {
            if (!counted) ++*count;
            counted = true;
            char* end = nullptr;
            const long n = std::strtol(rule + length + 1, &end, 10);
            if (n == 0 || n == *count) {
                *err = *end == ':' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : usual;
                if (const char* mark = std::getenv("VARNEL_TEST_FAIL_MARK")) {
                    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
                    if (fd >= 0) close(fd);
                }
                return true;
            }
        }
        rule = std::strchr(rule, ',');
        if (rule != nullptr) ++rule;
    }
    return false;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

#define FAIL_IF_ASKED(name, usual, failed)                                                                             \
    do {                                                                                                               \
        int err_ = 0;                                                                                                  \
        if (fails_now(name, usual, &err_)) {                                                                           \
            errno = err_;                                                                                              \
            return failed;                                                                                             \
        }                                                                                                              \
    } while (0)

extern "C" int fstat(int fd, struct stat* st) {
    FAIL_IF_ASKED("fstat", EIO, -1);
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return real(fd, st);
}

extern "C" std::FILE* fdopen(int fd, const char* mode) {
    FAIL_IF_ASKED("fdopen", ENOMEM, nullptr);
    static const auto real = next<std::FILE* (*)(int, const char*)>("fdopen");
    return real(fd, mode);
}

extern "C" int dup(int fd) {
    FAIL_IF_ASKED("dup", EMFILE, -1);
    static const auto real = next<int (*)(int)>("dup");
    return real(fd);
}

extern "C" int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) FAIL_IF_ASKED("dup", EMFILE, -1);
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    return real(fd, cmd, arg);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    FAIL_IF_ASKED("renameat", EPERM, -1);
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(from_folder, from, to_folder, to);
}

extern "C" int ftruncate(int fd, off_t length) {
    FAIL_IF_ASKED("ftruncate", EIO, -1);
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

extern "C" int statx(int folder, const char* name, int flags, unsigned mask, struct statx* out) {
    FAIL_IF_ASKED("statx", ENOSYS, -1);
    static const auto real = next<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
    return real(folder, name, flags, mask, out);
}

extern "C" int memfd_create(const char* name, unsigned flags) {
    FAIL_IF_ASKED("memfd_create", ENOSYS, -1);
    static const auto real = next<int (*)(const char*, unsigned)>("memfd_create");
    return real(name, flags);
}

extern "C" int fremovexattr(int fd, const char* name) {
    FAIL_IF_ASKED("fremovexattr", EIO, -1);
    static const auto real = next<int (*)(int, const char*)>("fremovexattr");
    return real(fd, name);
}

extern "C" int fchown(int fd, uid_t uid, gid_t gid) {
    FAIL_IF_ASKED("fchown", EPERM, -1);
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    return real(fd, uid, gid);
}

extern "C" ssize_t flistxattr(int fd, char* names, std::size_t size) {
    FAIL_IF_ASKED("listxattr", EIO, -1);
    static const auto real = next<ssize_t (*)(int, char*, std::size_t)>("flistxattr");
    return real(fd, names, size);
}

extern "C" ssize_t llistxattr(const char* path, char* names, std::size_t size) {
    FAIL_IF_ASKED("listxattr", EIO, -1);
    static const auto real = next<ssize_t (*)(const char*, char*, std::size_t)>("llistxattr");
    return real(path, names, size);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    FAIL_IF_ASKED("fsetxattr", EIO, -1);
    static const auto real = next<int (*)(int, const char*, const void*, std::size_t, int)>("fsetxattr");
    return real(fd, name, value, size, flags);
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
    FAIL_IF_ASKED("unlinkat", EBUSY, -1);
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return real(folder, name, flags);
}

namespace {

// Splits rule, "A:B:...", at its first count - 1 colons into count fields
// (the last one keeps any colons after them), in copy; false when the rule has
// fewer fields or does not fit in copy.
bool split_rule(const char* rule, char (&copy)[4096], char* fields[], int count) {
    if (std::snprintf(copy, sizeof copy, "%s", rule) >= static_cast<int>(sizeof copy)) return false;
    fields[0] = copy;
    for (int k = 1; k < count; ++k) {
        char* colon = std::strchr(fields[k - 1], ':');
        if (colon == nullptr) return false;
        *colon = '\0';
        fields[k] = colon + 1;
    }
    return true;
}

// Replaces name in folder with a symbolic link to target owned by uid: a link
// planted by another user, which the protected-links rule judges by its owner.
void plant_link(int folder, const char* name, const char* target, long uid) {
    syscall(SYS_unlinkat, folder, name, 0);
    syscall(SYS_symlinkat, target, folder, name);
    syscall(SYS_fchownat, folder, name, uid, uid, AT_SYMLINK_NOFOLLOW);
}

// VARNEL_TEST_SWAP, "SUFFIX:TARGET:UID": once, before the first open for
// writing of a name that ends in SUFFIX, that name becomes a link to TARGET.
void swap_if_asked(int folder, const char* name, int flags) {
    static bool swapped = false;
    const char* given = std::getenv("VARNEL_TEST_SWAP");
    if (given == nullptr || swapped || (flags & O_ACCMODE) == O_RDONLY) return;
    char rule[4096];
    char* field[3];
    if (!split_rule(given, rule, field, 3)) return;
    const std::size_t length = std::strlen(field[0]);
    const std::size_t name_length = std::strlen(name);
    if (name_length < length || std::strcmp(name + name_length - length, field[0]) != 0) return;
    swapped = true;
    plant_link(folder, name, field[1], std::strtol(field[2], nullptr, 10));
}

// VARNEL_TEST_LINK_AT_OPEN, "OPENED:LINK:TARGET:UID": once, before the first
// open for writing of exactly OPENED, LINK becomes a link to TARGET.
void link_at_open_if_asked(const char* name, int flags) {
    static bool linked = false;
    const char* given = std::getenv("VARNEL_TEST_LINK_AT_OPEN");
    if (given == nullptr || linked || (flags & O_ACCMODE) == O_RDONLY) return;
    char rule[4096];
    char* field[4];
    if (!split_rule(given, rule, field, 4) || std::strcmp(name, field[0]) != 0) return;
    linked = true;
    plant_link(AT_FDCWD, field[1], field[2], std::strtol(field[3], nullptr, 10));
}

} // namespace

extern "C" int stat(const char* path, struct stat* st) {
    static bool made = false;
    const char* given = std::getenv("VARNEL_TEST_FIFO_AT_STAT");
    char rule[4096];
    char* field[2];
    if (given != nullptr && !made && split_rule(given, rule, field, 2) && std::strcmp(path, field[0]) == 0) {
        made = true;
        syscall(SYS_mknodat, AT_FDCWD, field[1], S_IFIFO | 0666, 0);
    }
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

extern "C" int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    swap_if_asked(AT_FDCWD, name, flags);
    link_at_open_if_asked(name, flags);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(name, flags, mode);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    swap_if_asked(folder, name, flags);
    static bool vanished = false;
    const char* vanish = std::getenv("VARNEL_TEST_VANISH");
    if (vanish != nullptr && !vanished && (flags & O_ACCMODE) == O_WRONLY && std::strcmp(name, vanish) == 0) {
        vanished = true;
        syscall(SYS_unlinkat, folder, name, 0);
    }
    static bool planted = false;
    const char* plant = std::getenv("VARNEL_TEST_PLANT");
    if (plant != nullptr && !planted && (flags & O_CREAT) != 0 && std::strncmp(name, plant, std::strlen(plant)) == 0) {
        planted = true;
        const int fd = static_cast<int>(syscall(SYS_openat, folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd >= 0) {
            const ssize_t ignored = write(fd, "planted", 7);
            (void)ignored;
            close(fd);
        }
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, name, flags, mode);
}
