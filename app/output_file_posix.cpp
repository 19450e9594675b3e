// SPDX-License-Identifier: MIT
// The output file's primitives on POSIX systems (Linux's statx, inode flags
// and extended attributes where they exist): what a path leads to, the
// temporary file, the opens in place and the steps of a commit, each alone;
// the core (output_file.cpp) puts them in order. The final name and the
// clean-up guard live in parts of their own.
#include "output_system.hpp"

#include "cleanup_guard.hpp"
#include "final_name.hpp"
#include "standard_streams.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varnel {

struct OutputSystem {
    FinalName target;                // the folder and the final name
    int fd = -1;                     // the descriptor the stream writes through, until the stream owns it
    char temporary[NAME_MAX + 1] = {}; // the temporary file's name in target.folder
    unsigned attempt = 0;            // temporary names tried so far
    struct stat seen {};             // the existing regular file at the final name
    struct stat made {};             // the temporary file as it was created (its owner and group)
};

namespace {

// The extended attribute that holds a file's access ACL.
const char kAccessAcl[] = "system.posix_acl_access";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The descriptor the text goes through: the stream's, or the one not yet given to a stream.
int descriptor_of(const OutputFile& file) { return file.stream != nullptr ? fileno(file.stream) : file.system->fd; }

// Six characters for a temporary name, different in every call and process:
// the time, the process and the attempt mixed by a few xorshift steps.
void random_suffix(char* out, unsigned attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long state = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                               static_cast<unsigned long long>(now.tv_sec) ^
                               (static_cast<unsigned long long>(getpid()) << 32) ^
                               (static_cast<unsigned long long>(attempt) * 0xBF58476D1CE4E5B9ull);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = kLetters[state % (sizeof kLetters - 1)];
    }
}

// Creates the temporary file beside the final name, exclusively: a dot, the
// name (shortened so that the whole fits the folder's longest name), a dot and
// six random characters. A new file's temporary is made with mode 0666, so the
// kernel applies the umask or the folder's default ACL as a plain create does;
// a replacing one with 0600 until it gets the old file's rights. Returns the
// descriptor, armed for removal, or -1 with errno set (nothing left behind).
int create_temporary(OutputSystem& sys, mode_t mode) {
    struct stat& st = sys.made;
    const int folder = sys.target.folder;
    long name_max = fpathconf(folder, _PC_NAME_MAX);
    if (name_max < 14 || name_max > NAME_MAX) name_max = NAME_MAX;
    std::size_t keep = std::strlen(sys.target.name);
    if (keep + 8 > static_cast<std::size_t>(name_max)) keep = static_cast<std::size_t>(name_max) - 8;
    char* name = sys.temporary;
    name[0] = '.';
    std::memcpy(name + 1, sys.target.name, keep);
    name[keep + 1] = '.';
    name[keep + 8] = '\0';
    for (int tries = 0; tries < 100; ++tries) {
        random_suffix(name + keep + 2, ++sys.attempt);
        SignalBlock block;
        const int fd = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (fstat(fd, &st) != 0) {
            // Without its identity the file cannot be armed: it goes at once,
            // while nobody else may have taken the new name.
            const int err = errno;
            unlinkat(folder, name, 0);
            close(fd);
            errno = err;
            return -1;
        }
        arm_temporary(folder, name, st.st_dev, st.st_ino);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether the folder is sticky and the rename over the file would be refused:
// only the owner of the file or of the folder (or a privileged user) may. A
// user namespace's root, who may lack that power, learns it from the rename.
bool sticky_refuses_rename(int folder, const struct stat& file) {
    struct stat st;
    if (fstat(folder, &st) != 0 || (st.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = geteuid();
    return me != 0 && file.st_uid != me && st.st_uid != me;
}

// The kernel's rules for regular files and FIFOs in a sticky folder that
// every user may write (protected_regular, protected_fifos), whatever the
// system's settings: another user's file there, owned by neither the caller
// nor the folder's owner, is not opened for writing in place, as the shell's
// `>` is refused it. Returns EACCES where the rule refuses, else 0.
int sticky_protects(int folder, const struct stat& file) {
    struct stat st;
    const mode_t shared = S_ISVTX | S_IWOTH;
    if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return 0;
    if (fstat(folder, &st) != 0 || (st.st_mode & shared) != shared) return 0;
    return file.st_uid == geteuid() || file.st_uid == st.st_uid ? 0 : EACCES;
}

#ifdef STATX_ATTR_APPEND
constexpr unsigned long long kAppendOnly = STATX_ATTR_APPEND;
constexpr unsigned long long kImmutable = STATX_ATTR_IMMUTABLE;
#else
constexpr unsigned long long kAppendOnly = 1ull << 62;
constexpr unsigned long long kImmutable = 1ull << 61;
#endif
#ifdef STATX_ATTR_MOUNT_ROOT
constexpr unsigned long long kMountRoot = STATX_ATTR_MOUNT_ROOT;
#else
constexpr unsigned long long kMountRoot = 0;
#endif

// The append-only and immutable attributes of name in folder ("" for the
// folder itself) as the inode's flags tell them (FS_IOC_GETFLAGS), for a
// system without statx: the file is opened for reading, without following,
// to ask. 0 where it cannot be opened or the file system does not say.
unsigned long long flag_attributes_of(int folder, const char* name) {
    const int fd = openat(folder, name[0] == '\0' ? "." : name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    if (!known) return 0;
    return ((flags & FS_APPEND_FL) != 0 ? kAppendOnly : 0) | ((flags & FS_IMMUTABLE_FL) != 0 ? kImmutable : 0);
}

// The attributes of name in folder ("" for the folder itself) among those
// asked, as statx reports them, or where the system has no statx (an old
// kernel, a filter that refuses it) as the inode's flags tell; 0 where
// neither says. A mount point is told by statx alone: without it, the rename
// over one is refused and the file is written in place then.
unsigned long long attributes_of(int folder, const char* name, unsigned long long asked) {
#ifdef STATX_ATTR_APPEND
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (statx(folder, name, flags, STATX_BASIC_STATS, &sx) == 0) return sx.stx_attributes & sx.stx_attributes_mask & asked;
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM) return 0;
#endif
    return flag_attributes_of(folder, name) & asked;
}

// A folder with the append-only attribute takes new names but never lets one
// go: a temporary file there could be neither renamed nor removed.
bool folder_is_append_only(int folder) { return attributes_of(folder, "", kAppendOnly) != 0; }

// Whether the file the kernel opens through the link on /proc at the end of
// the path is another file than the one resolved by the link's text (a pipe,
// a terminal or a deleted file behind /proc/self/fd, as /dev/stdout is):
// false when they agree, or when the kernel sees nothing, so that the run's
// own reading stands.
bool kernel_disagrees(const FinalName& target) {
    struct stat kernel;
    if (fstatat(target.kernel_folder, target.kernel_name, &kernel, 0) != 0) return false;
    return !target.exists || !same_file(kernel, target.st);
}

// Opens for writing in place what the kernel opens: the file behind the link
// on /proc that ends the path, or the path itself where it ends in no name.
// Never truncates: a regular file is emptied only once the run has decided to
// write it in place.
int open_through_kernel(OutputFile& file, OutputSystem& sys, const char* path) {
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (sys.target.kernel_folder >= 0) {
        fd = openat(sys.target.kernel_folder, sys.target.kernel_name, flags);
    } else {
        fd = open(path, flags);
        // A name ending in a slash: the error says that it names a folder.
        if (fd < 0 && errno == ENOENT) fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    }
    const int err = errno;
    release_final_name(sys.target);
    if (fd < 0) return err;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int fstat_err = errno;
        close(fd);
        return fstat_err;
    }
    sys.fd = fd;
    file.mode = S_ISREG(st.st_mode) ? WriteMode::in_place_file : WriteMode::in_place_stream;
    return 0;
}

// A new file created where it stands, in a folder that keeps every name.
int create_in_place(OutputFile& file, OutputSystem& sys) {
    const int fd = openat(sys.target.folder, sys.target.name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? kLookAgain : errno;
    sys.fd = fd;
    file.mode = WriteMode::in_place_file;
    return 0;
}

// A device, a FIFO, a socket or a folder: written in place or refused by open.
// Truncating means nothing for any of them, and without it a regular file that
// took the name meanwhile is left as it is.
int open_other_kind(OutputFile& file, OutputSystem& sys) {
    if (const int err = sticky_protects(sys.target.folder, sys.target.st)) return err;
    const int fd = openat(sys.target.folder, sys.target.name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // A link or nothing took the name (a FIFO removed after the look): look again.
    if (fd < 0) return errno == ELOOP || errno == ENOENT ? kLookAgain : errno;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
        // It became a regular file after all (or shows nothing): start again with it.
        close(fd);
        return kLookAgain;
    }
    sys.fd = fd;
    file.mode = WriteMode::in_place_stream;
    return 0;
}

// Opens the regular file seen at the final name for writing in place. Returns
// the descriptor, or -1 with errno set and changed telling whether another
// file stands there by now.
int open_seen_file(const OutputSystem& sys, bool& changed) {
    changed = false;
    const int fd =
        openat(sys.target.folder, sys.target.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        changed = errno == ENOENT || errno == ELOOP;
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !same_file(opened, sys.seen)) {
        close(fd);
        changed = true;
        errno = EAGAIN;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens the old file at the final name for reading what it carries, without
// following and only while it is the file seen. Returns the descriptor or -1.
int open_seen_for_reading(const OutputSystem& sys) {
    const int fd =
        openat(sys.target.folder, sys.target.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !same_file(st, sys.seen)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// Whether a failure to set name is the kernel keeping a name to the
// privileged (security.*, trusted.*), which is left out without a word.
bool kept_to_the_privileged(const char* name, int err) {
    return (err == EPERM || err == EACCES) &&
           (std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0);
}

// Copies the extended attributes of the old file (its ACL among them) to the
// replacing file, through a descriptor of each, so that nothing depends on
// /proc. Sets acl_lost where an access ACL the old file had, or may have had,
// did not follow, and notes an attribute that could not follow. Returns 0, or
// the errno of a step whose failure could leave a right wider than before.
int copy_attributes(OutputFile& file, bool& acl_lost) {
    const OutputSystem& sys = *file.system;
    const int fd = descriptor_of(file);
    acl_lost = false;
    // The new file starts with no ACL of its own: left there, one inherited
    // from the folder's default ACL could give wider rights than the old file had.
    if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && !unsupported(errno)) return errno;
    const int old = open_seen_for_reading(sys);
    if (old < 0) {
        // What the old file carries cannot be read: no ACL it may have follows.
        acl_lost = true;
        file.notes[note_attributes] = errno;
        return 0;
    }
    const ssize_t listed = flistxattr(old, nullptr, 0);
    const std::size_t value_max = 65536;
    char* names = listed <= 0 ? nullptr : static_cast<char*>(std::malloc(static_cast<std::size_t>(listed) + value_max));
    const ssize_t n = names == nullptr ? listed : flistxattr(old, names, static_cast<std::size_t>(listed));
    if (n < 0 || (listed > 0 && names == nullptr)) {
        const int err = n < 0 ? errno : ENOMEM;
        if (!unsupported(err)) {
            acl_lost = true;
            file.notes[note_attributes] = err;
        }
    }
    char* value = names == nullptr ? nullptr : names + listed;
    for (ssize_t at = 0; names != nullptr && n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* name = names + at;
        const ssize_t size = fgetxattr(old, name, value, value_max);
        if (size >= 0 && fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0) == 0) continue;
        const int err = errno;
        if (std::strcmp(name, kAccessAcl) == 0) acl_lost = true;
        if (!kept_to_the_privileged(name, err)) file.notes[note_attributes] = err;
    }
    std::free(names);
    close(old);
    return 0;
}

// Gives the replacing file what the old one carried: its owner and group
// where they are not what the new file got (the group alone where only it
// may be kept), extended attributes, then the mode, whose group bits are the
// mask of an ACL. No right is wider than before: where the ACL could not
// follow, the group bits go, and where the owner or the group could not be
// kept, the set-user-ID or set-group-ID bit goes, as with cp -p.
int give_what_the_old_file_carried(OutputFile& file) {
    const OutputSystem& sys = *file.system;
    const int fd = descriptor_of(file);
    const bool other_owner = sys.seen.st_uid != sys.made.st_uid;
    const bool other_group = sys.seen.st_gid != sys.made.st_gid;
    bool owner_kept = !other_owner, group_kept = !other_group;
    if ((other_owner || other_group) &&
        fchown(fd, other_owner ? sys.seen.st_uid : static_cast<uid_t>(-1),
               other_group ? sys.seen.st_gid : static_cast<gid_t>(-1)) == 0) {
        owner_kept = group_kept = true;
    } else if (other_owner || other_group) {
        file.notes[note_owner] = errno;
        if (other_owner && other_group && fchown(fd, static_cast<uid_t>(-1), sys.seen.st_gid) == 0)
            group_kept = true;
    }
    mode_t mode = sys.seen.st_mode & 07777;
    if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!group_kept) mode &= ~static_cast<mode_t>(S_ISGID);
    bool acl_lost = false;
    if (const int err = copy_attributes(file, acl_lost)) return err;
    if (acl_lost) mode &= ~static_cast<mode_t>(S_IRWXG);
    return fchmod(fd, mode) != 0 ? errno : 0;
}

} // namespace

OutputSystem* system_new() {
    // Placed in memory of the C library's own: the tool needs no C++ run-time library.
    void* memory = std::malloc(sizeof(OutputSystem));
    return memory == nullptr ? nullptr : new (memory) OutputSystem;
}

void system_free(OutputSystem* sys) {
    release_final_name(sys->target);
    sys->~OutputSystem();
    std::free(sys);
}

void system_guard_start() { install_cleanup_handlers(); }

void system_guard_end(OutputSystem&, bool) {
    {
        SignalBlock block;
        disarm_temporary();
        disarm_in_place();
    }
    restore_signal_actions();
}

int system_look(OutputSystem& sys, const char* path, PathLook& look) {
    const std::size_t length = std::strlen(path);
    // A path with no name at its end: the kernel's open says what it is.
    if (length == 0 || path[length - 1] == '/') {
        release_final_name(sys.target);
        look.kind = PathLook::kernel;
        return 0;
    }
    if (const int err = resolve_final_name(sys.target, path)) return err;
    const int folder = sys.target.folder;
    // Only a link on /proc can lead the kernel elsewhere than the names the
    // run walked; every other name is opened as it was seen.
    if (sys.target.through_proc && kernel_disagrees(sys.target)) {
        look.kind = PathLook::kernel;
    } else if (!sys.target.exists) {
        look.kind = PathLook::nothing;
        look.keeps_names = folder_is_append_only(folder);
    } else if (!S_ISREG(sys.target.st.st_mode)) {
        look.kind = PathLook::other;
    } else {
        look.kind = PathLook::regular;
        sys.seen = sys.target.st;
        const unsigned long long attributes =
            attributes_of(folder, sys.target.name, kAppendOnly | kImmutable | kMountRoot);
        if ((attributes & (kAppendOnly | kImmutable)) != 0) {
            // Such a file refuses the write as a whole: nothing is touched.
            look.refused = EPERM;
        } else if (faccessat(folder, sys.target.name, W_OK, AT_EACCESS) != 0) {
            // The check an open for writing would make, without opening the
            // file, which a running program or a lease would refuse.
            if (errno == ENOENT) return kLookAgain;
            look.refused = errno;
        }
        look.stays = (attributes & kMountRoot) != 0 || sticky_refuses_rename(folder, sys.seen) ||
                     folder_is_append_only(folder);
    }
    return 0;
}

int system_create_temporary(OutputFile& file, bool replacing) {
    OutputSystem& sys = *file.system;
    // A new file's temporary is made with mode 0666, so the kernel applies the
    // umask or the folder's default ACL as a plain create does; a replacing
    // one with 0600 until it gets the old file's rights.
    const int fd = create_temporary(sys, replacing ? 0600 : 0666);
    if (fd < 0) return errno;
    sys.fd = fd;
    file.mode = WriteMode::replace;
    return 0;
}

bool system_folder_refuses_new_files(int err) { return err == EACCES || err == EPERM || err == EROFS; }

int system_open_in_place(OutputFile& file, const PathLook& look, const char* path) {
    OutputSystem& sys = *file.system;
    switch (look.kind) {
    case PathLook::kernel: return open_through_kernel(file, sys, path);
    case PathLook::nothing: return create_in_place(file, sys);
    case PathLook::other: return open_other_kind(file, sys);
    case PathLook::regular: break;
    }
    if (const int err = sticky_protects(sys.target.folder, sys.seen)) return err;
    bool changed = false;
    const int fd = open_seen_file(sys, changed);
    if (fd < 0) return changed ? kLookAgain : errno;
    sys.fd = fd;
    file.mode = WriteMode::in_place_file;
    return 0;
}

int system_reopen_replaced_in_place(OutputFile& file) {
    OutputSystem& sys = *file.system;
    if (const int err = sticky_protects(sys.target.folder, sys.seen)) return err;
    bool changed = false;
    const int fd = open_seen_file(sys, changed);
    if (fd < 0) return changed ? EAGAIN : errno;
    sys.fd = fd;
    return 0;
}

bool system_leads_to_filled_stream(const OutputSystem& sys) { return leads_to_filled_stream(sys.fd); }

int system_take_in_place(OutputFile& file) {
    const int fd = descriptor_of(file);
    // Another run writing the same file in place waits for this one (an
    // advisory lock held until the file is committed or discarded), so two
    // texts never mix in it.
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) break; // a file system without locks: written all the same
    SignalBlock block;
    const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0) return errno;
    if (ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(second);
        return err;
    }
    arm_in_place(second);
    return 0;
}

int system_attach_stream(OutputFile& file) {
    file.stream = fdopen(file.system->fd, "w");
    if (file.stream == nullptr) return errno;
    file.system->fd = -1;
    return 0;
}

bool system_console_is_the_file(const OutputFile& file, std::FILE* console) {
    struct stat mine, other;
    return fstat(descriptor_of(file), &mine) == 0 &&
           fstat(fileno(console), &other) == 0 && same_file(mine, other);
}

int system_console_to_null(std::FILE* console) {
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return errno;
    const int err = dup2(null_fd, fileno(console)) < 0 ? errno : 0;
    close(null_fd);
    return err;
}

int system_cut_at_end(OutputFile& file) {
    const int fd = descriptor_of(file);
    const off_t end = lseek(fd, 0, SEEK_CUR);
    return end < 0 || ftruncate(fd, end) != 0 ? errno : 0;
}

int system_carry_over(OutputFile& file) { return give_what_the_old_file_carried(file); }

int system_sync(OutputFile& file) { return fsync(descriptor_of(file)) != 0 && errno != EINVAL ? errno : 0; }

int system_let_stream_go(OutputFile& file) {
    // The rename goes by name: the stream is closed before it.
    std::FILE* stream = file.stream;
    file.stream = nullptr;
    return std::fclose(stream) != 0 ? errno : 0;
}

int system_rename_over(OutputFile& file) {
    OutputSystem& sys = *file.system;
    // The rename and the end of the clean-up duty happen together for a signal.
    SignalBlock block;
    if (renameat(sys.target.folder, sys.temporary, sys.target.folder, sys.target.name) != 0) return errno;
    disarm_temporary();
    return 0;
}

// A rename refused where the look saw no reason (a mount point a kernel
// before 5.8 does not show, a sticky folder whose rule a user namespace's
// root does not escape): the file may still be written in place.
bool system_rename_refused(int err) { return err == EPERM || err == EBUSY; }

int system_copy_temporary_in_place(OutputFile& file) {
    OutputSystem& sys = *file.system;
    const int from = openat(sys.target.folder, sys.temporary, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return errno;
    char buffer[4096];
    int err = 0;
    while (err == 0) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 || write(sys.fd, buffer, static_cast<std::size_t>(n)) != n) err = errno != 0 ? errno : EIO;
    }
    close(from);
    return err;
}

int system_sync_folder(OutputFile& file) {
    // Some file systems refuse to sync a folder (EINVAL), and a folder that
    // may be searched but not read is held for its path alone (EBADF):
    // nothing to say then.
    return fsync(file.system->target.folder) != 0 && errno != EINVAL && errno != EBADF ? errno : 0;
}

int system_close(OutputFile& file) {
    int err = 0;
    if (file.stream != nullptr) {
        err = std::fclose(file.stream) != 0 ? errno : 0;
        file.stream = nullptr;
    }
    if (file.system->fd >= 0) {
        err = close(file.system->fd) != 0 && err == 0 ? errno : err;
        file.system->fd = -1;
    }
    return err;
}

int system_remove_temporary(OutputFile&) {
    SignalBlock block;
    return remove_armed_temporary();
}

void system_empty_in_place(OutputFile&) {
    SignalBlock block;
    undo_armed();
}

const bool kBackslashSeparatesFolders = false;

const char* output_error_text(int code) { return std::strerror(code); }

} // namespace varnel
