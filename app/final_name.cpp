// SPDX-License-Identifier: MIT
#include "final_name.hpp"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnel {

namespace {

// The file system type of /proc, whose links are not paths.
constexpr long kProcSuperMagic = 0x9fa0;

int walk_folder(int base, const char* path, int& links);

bool lies_in_proc(int folder) {
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
}

// Opens name in folder for its path alone, without following a link at it, and
// describes what it opened. Returns the descriptor, or -1 with errno set.
int open_entry(int folder, const char* name, struct stat& st) {
    const int fd = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Reads the text of the link open as link (by open_entry) into target, of
// size bytes. Returns 0 or an errno.
int read_link(int link, char* target, std::size_t size) {
    const ssize_t n = readlinkat(link, "", target, size);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    if (static_cast<std::size_t>(n) >= size) return ENAMETOOLONG;
    target[n] = '\0';
    return 0;
}

// Follows the link name in folder (open as link, described by st) to the
// folder it names, under the protected-links rule, counting it in links. A
// link on /proc (a magic link, whose text need not be a path) is followed by
// the kernel; any other by its text, read from the link itself. Returns a
// descriptor of that folder for its path alone, or -1 with errno set.
int follow_folder_link(int folder, const char* name, int link, const struct stat& st, int& links) {
    struct stat folder_st;
    if (fstat(folder, &folder_st) != 0) return -1;
    if (!link_may_be_followed(folder_st, st, geteuid())) {
        errno = EACCES;
        return -1;
    }
    if (++links > kMaxLinks) {
        errno = ELOOP;
        return -1;
    }
    if (lies_in_proc(folder)) return openat(folder, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    char target[PATH_MAX + 1];
    if (const int err = read_link(link, target, sizeof target)) {
        errno = err;
        return -1;
    }
    return walk_folder(folder, target, links);
}

// Opens the folder at path (relative to base, or AT_FDCWD) for its path alone,
// a name at a time, each opened relative to the folder before it without
// following, so that every link on the way is followed by the protected-links
// rule whatever the system's setting, counted in links as the kernel counts
// them. Returns the descriptor, or -1 with errno set.
int walk_folder(int base, const char* path, int& links) {
    int fd = openat(path[0] == '/' ? AT_FDCWD : base, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    char component[NAME_MAX + 1];
    for (const char* p = path; fd >= 0 && *p != '\0';) {
        while (*p == '/') ++p;
        const std::size_t length = std::strcspn(p, "/");
        if (length == 0) break;
        if (length > NAME_MAX) {
            close(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(component, p, length);
        component[length] = '\0';
        p += length;
        if (std::strcmp(component, ".") == 0) continue;
        int next = -1;
        if (std::strcmp(component, "..") == 0) {
            next = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else {
            struct stat st;
            const int entry = open_entry(fd, component, st);
            if (entry >= 0 && S_ISLNK(st.st_mode)) {
                next = follow_folder_link(fd, component, entry, st, links);
            } else if (entry >= 0 && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
            } else {
                next = entry;
            }
            if (entry >= 0 && next != entry) {
                const int err = errno;
                close(entry);
                errno = err;
            }
        }
        const int err = errno;
        close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

// Opens a folder for the *at calls (see walk_folder). A folder that may be
// searched but not read is held for its path alone; one that may be read is
// opened so that it can be synced.
int open_folder(int base, const char* folder, int& links) {
    const int walked = walk_folder(base, folder, links);
    if (walked < 0) return -1;
    const int fd = openat(walked, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return walked;
    close(walked);
    return fd;
}

// Splits path (changed in place) at its last slash: opens the folder before it,
// relative to base, and copies the name after it. Returns 0 or an errno; on
// failure no folder is held, so that a missing folder at the end of a link is
// never taken for a missing name in the link's own folder.
int enter_folder(FinalName& name, int base, char* path, int& links) {
    char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    const std::size_t length = std::strlen(last);
    int err = 0;
    int fd = -1;
    if (length == 0) {
        err = EISDIR; // a link to "folder/" names no file
    } else if (length > NAME_MAX) {
        err = ENAMETOOLONG;
    } else {
        std::memcpy(name.name, last, length + 1);
        const char* folder = ".";
        if (slash == path) {
            folder = "/";
        } else if (slash != nullptr) {
            *slash = '\0';
            folder = path;
        }
        fd = open_folder(base, folder, links);
        if (fd < 0) err = errno;
    }
    // Only the folder changes: a link kept for the kernel's open stays.
    if (name.folder >= 0) close(name.folder);
    name.folder = fd;
    return err;
}

} // namespace

bool link_may_be_followed(const struct stat& folder, const struct stat& link, uid_t euid) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared) return true;
    return link.st_uid == euid || link.st_uid == folder.st_uid;
}

int resolve_final_name(FinalName& name, const char* path) {
    // Two buffers: the path being entered and the target read from its link.
    char current[PATH_MAX + 1];
    char target[PATH_MAX + 1];
    const std::size_t length = std::strlen(path);
    if (length > PATH_MAX) return ENAMETOOLONG;
    std::memcpy(current, path, length + 1);
    release_final_name(name);
    name.exists = false;
    name.through_proc = false;
    int all_links = 0; // those at the end and those of the folders on the way
    for (name.links = 0; all_links <= kMaxLinks; ++name.links, ++all_links) {
        // A relative target is read from the folder that holds the link.
        const int base = current[0] == '/' || name.folder < 0 ? AT_FDCWD : name.folder;
        if (const int err = enter_folder(name, base, current, all_links)) {
            release_final_name(name);
            return err;
        }
        const int entry = open_entry(name.folder, name.name, name.st);
        if (entry < 0) {
            const int err = errno;
            if (err == ENOENT) return 0;
            release_final_name(name);
            return err;
        }
        if (!S_ISLNK(name.st.st_mode)) {
            close(entry);
            name.exists = true;
            return 0;
        }
        struct stat folder;
        int err = all_links == kMaxLinks ? ELOOP : fstat(name.folder, &folder) != 0 ? errno : 0;
        if (err == 0 && !link_may_be_followed(folder, name.st, geteuid())) err = EACCES;
        if (err == 0 && !name.through_proc && lies_in_proc(name.folder)) {
            name.through_proc = true;
            name.kernel_folder = fcntl(name.folder, F_DUPFD_CLOEXEC, 0);
            if (name.kernel_folder < 0) err = errno;
            std::memcpy(name.kernel_name, name.name, sizeof name.name);
        }
        if (err == 0) err = read_link(entry, target, sizeof target);
        close(entry);
        if (err != 0) {
            release_final_name(name);
            return err;
        }
        std::memcpy(current, target, std::strlen(target) + 1);
    }
    release_final_name(name);
    return ELOOP;
}

void release_final_name(FinalName& name) {
    if (name.folder >= 0) close(name.folder);
    name.folder = -1;
    if (name.kernel_folder >= 0) close(name.kernel_folder);
    name.kernel_folder = -1;
}

} // namespace varnel
