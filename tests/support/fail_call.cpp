// SPDX-License-Identifier: MIT
// Test shim, loaded into varnel with LD_PRELOAD: VARNEL_TEST_FAIL=NAME:N makes
// the N-th call of NAME fail (fstat with EIO, fdopen with ENOMEM, a duplicated
// descriptor, by dup or fcntl, with EMFILE); the calls before and after it run
// as they would. When VARNEL_TEST_FAIL_MARK names a file, the failed call
// creates it, so a test knows the call was reached. VARNEL_TEST_VANISH=NAME
// removes NAME just before the first openat of it for writing, as another
// process could between the run's look at the name and its open.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether this call of name is the one to fail; counts the calls of name.
bool fails_now(const char* name) {
    static int count = 0;
    const char* rule = std::getenv("VARNEL_TEST_FAIL");
    const std::size_t length = std::strlen(name);
    if (rule == nullptr || std::strncmp(rule, name, length) != 0 || rule[length] != ':') return false;
    if (++count != std::atoi(rule + length + 1)) return false;
    if (const char* mark = std::getenv("VARNEL_TEST_FAIL_MARK")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) close(fd);
    }
    return true;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fstat(int fd, struct stat* st) {
    if (fails_now("fstat")) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return real(fd, st);
}

extern "C" std::FILE* fdopen(int fd, const char* mode) {
    if (fails_now("fdopen")) {
        errno = ENOMEM;
        return nullptr;
    }
    static const auto real = next<std::FILE* (*)(int, const char*)>("fdopen");
    return real(fd, mode);
}

extern "C" int dup(int fd) {
    if (fails_now("dup")) {
        errno = EMFILE;
        return -1;
    }
    static const auto real = next<int (*)(int)>("dup");
    return real(fd);
}

extern "C" int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && fails_now("dup")) {
        errno = EMFILE;
        return -1;
    }
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    return real(fd, cmd, arg);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    static bool vanished = false;
    const char* vanish = std::getenv("VARNEL_TEST_VANISH");
    if (vanish != nullptr && !vanished && (flags & O_ACCMODE) == O_WRONLY && std::strcmp(name, vanish) == 0) {
        vanished = true;
        unlinkat(folder, name, 0);
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, name, flags, mode);
}
