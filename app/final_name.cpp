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

// Follows the link name in folder (seen as link) to the folder it names, under
// the protected-links rule, counting it in links. Returns a descriptor of that
// folder for its path alone, or -1 with errno set.
int follow_folder_link(int folder, const char* name, const struct stat& link, int& links) {
    struct stat st;
    if (fstat(folder, &st) != 0) return -1;
    if (!link_may_be_followed(st, link, geteuid())) {
        errno = EACCES;
        return -1;
    }
    if (++links > kMaxLinks) {
        errno = ELOOP;
        return -1;
    }
    char target[PATH_MAX + 1];
    const ssize_t n = readlinkat(folder, name, target, sizeof target);
    if (n < 0) return -1;
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof target) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return -1;
    }
    target[n] = '\0';
    return walk_folder(folder, target, links);
}

// Opens the folder at path (relative to base, or AT_FDCWD) for its path alone,
// a name at a time, so that every link on the way is followed by the
// protected-links rule whatever the system's setting, counted in links as the
// kernel counts them. Returns the descriptor, or -1 with errno set.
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
        struct stat st;
        const bool link = std::strcmp(component, "..") != 0 &&
                          fstatat(fd, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        const int next = link ? follow_folder_link(fd, component, st, links)
                              : openat(fd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    release_final_name(name);
    name.folder = fd;
    return err;
}

bool lies_in_proc(int folder) {
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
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
        if (const int err = enter_folder(name, base, current, all_links)) return err;
        if (fstatat(name.folder, name.name, &name.st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err == ENOENT) return 0;
            release_final_name(name);
            return err;
        }
        if (!S_ISLNK(name.st.st_mode)) {
            name.exists = true;
            return 0;
        }
        if (all_links == kMaxLinks) break;
        struct stat folder;
        int err = fstat(name.folder, &folder) != 0 ? errno : 0;
        if (err == 0 && !link_may_be_followed(folder, name.st, geteuid())) err = EACCES;
        if (err == 0 && lies_in_proc(name.folder)) name.through_proc = true;
        const ssize_t n = err != 0 ? -1 : readlinkat(name.folder, name.name, target, sizeof target);
        if (n < 0 && err == 0) err = errno;
        if (err == 0 && n == 0) err = ENOENT;
        if (err == 0 && static_cast<std::size_t>(n) >= sizeof target) err = ENAMETOOLONG;
        if (err != 0) {
            release_final_name(name);
            return err;
        }
        std::memcpy(current, target, static_cast<std::size_t>(n));
        current[n] = '\0';
    }
    release_final_name(name);
    return ELOOP;
}

void release_final_name(FinalName& name) {
    if (name.folder >= 0) close(name.folder);
    name.folder = -1;
}

} // namespace varnel
