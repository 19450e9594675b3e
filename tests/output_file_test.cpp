// SPDX-License-Identifier: MIT
// How the built varnel writes its file, run as a user runs it, grouped by
// subject: a file replaced, links followed, a file written in place, signals,
// runs at the same time, and failures on the way.
#include "support/tool_run.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace varnel_test;
using fs::path;


// ---------------------------------------------------------------------------
// An existing regular file or a new one: a temporary file beside it, renamed over it when complete.

class Replacing : public ToolRun {};

// An existing log.txt is replaced by a good run and left alone by a failed one.
TEST_F(Replacing, ExistingFile) {
    const std::string old(5000, 'x'); // longer than the tables: truncation shows
    struct Case {
        const char* reason;
        std::vector<std::string> args;
        int status;
        bool replaced;
    };
    const Case cases[] = {
        {"good run replaces it", {"1280", "65535"}, 0, true},
        {"bad count leaves it", {"1280"}, 1, false},
        {"bad db0 leaves it", {"x", "65535"}, 2, false},
        {"db0 out of range leaves it", {"1279", "65535"}, 3, false},
        {"bad dbmax leaves it", {"1280", "x"}, 4, false},
        {"dbmax out of range leaves it", {"1280", "65536"}, 5, false},
        {"another path that fails leaves it", {"1280", "65535", "no/such.inc"}, 6, false},
        {"another path leaves it", {"1280", "65535", "other.inc"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
        write_file(work_ / "log.txt", old);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.replaced ? include_text(1280, 65535) : old, read_file(work_ / "log.txt"));
    }
}

// A file that a running program executes may not be opened for writing, but it
// may be replaced: the run checks its right to write without opening it.
TEST_F(Replacing, FileOfARunningProgramIsReplaced) {
    ASSERT_NO_THROW(fs::copy_file("/bin/sleep", work_ / "busy"));
    struct stat copy{};
    ASSERT_EQ(0, stat((work_ / "busy").c_str(), &copy));
    Child busy = start_process({(work_ / "busy").string(), "infinity"}, work_, {});
    // Wait until the copy runs (its /proc/PID/exe is the copy), or has ended
    // (it sleeps until the test stops it). Opening the copy for writing before
    // that would make its exec fail with ETXTBSY.
    const std::string exe = "/proc/" + std::to_string(busy.pid) + "/exe";
    const auto runs_the_copy = [&] {
        struct stat st{};
        return stat(exe.c_str(), &st) == 0 && st.st_dev == copy.st_dev && st.st_ino == copy.st_ino;
    };
    while (!runs_the_copy() && running(busy.pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(runs_the_copy()) << "the copy never ran";
    // While it runs, writing it fails with ETXTBSY.
    const int fd = open((work_ / "busy").c_str(), O_WRONLY | O_CLOEXEC);
    const int refused = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    EXPECT_EQ(ETXTBSY, refused) << "writing the copy is refused while it runs";
    const ProcessResult r = run({"1280", "65535", "busy"});
    EXPECT_TRUE(running(busy.pid)) << "the copy ran all through the run";
    kill(busy.pid, SIGTERM);
    finish_process(busy);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "busy"));
}

// A write that fails (file size limit below the file's size, SIGXFSZ left
// at its default so the tool must ignore it itself) is reported with status 7
// and its cause, "Done" is not printed, an old file keeps its text and no
// temporary file remains.
TEST_F(Replacing, FailedWriteKeepsTheOldFile) {
    const std::string old = "old text\n";
    struct Case {
        std::vector<std::string> args;
        const char* path;
        rlim_t limit;
        bool old_file;
    };
    const rlim_t size = include_text(1280, 65535).size();
    const Case cases[] = {
        {{"1280", "65535"}, "log.txt", 1000, false},
        {{"1280", "65535"}, "log.txt", 1000, true},
        {{"1280", "65535", "part.inc"}, "part.inc", size - 1, false},
        {{"1280", "65535", "part.inc"}, "part.inc", size - 1, true},
        {{"65535", "65535", "part.inc"}, "part.inc", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit) + (c.old_file ? " over a file" : ""));
        clear_work();
        if (c.old_file) write_file(work_ / c.path, old);
        const ProcessResult r = run(c.args, c.limit);
        EXPECT_EQ(7, r.status);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(cannot("write", c.path), r.out);
        EXPECT_EQ(cause(c.path, EFBIG), r.err);
        if (c.old_file) {
            EXPECT_EQ(std::vector<std::string>{c.path}, work_entries());
            EXPECT_EQ(old, read_file(work_ / c.path));
        } else {
            EXPECT_TRUE(work_entries().empty());
        }
    }
    // The same limit just above the file's size lets the run succeed.
    const ProcessResult ok = run({"1280", "65535"}, size);
    EXPECT_EQ(0, ok.status);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
}

// Names of 248 to 255 bytes, whose ".NAME.XXXXXX" would pass the longest name a
// folder takes, are still replaced through a temporary file (its name
// shortened): while the run is stalled with its complete text not yet renamed,
// the old file is whole, and a failed write leaves it so.
TEST_F(Replacing, LongNamesAreReplacedAtomically) {
    for (const std::size_t length : {247u, 248u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".inc";
        SCOPED_TRACE(std::to_string(length) + " bytes");
        clear_work();
        write_file(work_ / name, "old");
        Child child = start_stalled({"1280", "65535", name});
        EXPECT_EQ("old", read_file(work_ / name));
        const std::vector<std::string> names = work_entries();
        ASSERT_EQ(2u, names.size());
        const std::string& temporary = names[0] == name ? names[1] : names[0];
        EXPECT_EQ('.', temporary[0]) << temporary;
        EXPECT_LE(temporary.size(), 255u);
        const std::size_t kept = std::min<std::size_t>(length, 247);
        EXPECT_EQ(name.substr(0, kept), temporary.substr(1, kept));
        fs::remove(mark_);
        const ProcessResult r = finish_process(child);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::vector<std::string>{name}, work_entries());
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / name));

        const ProcessResult failed = run({"1280", "1280", name}, 1000);
        EXPECT_EQ(7, failed.status);
        EXPECT_EQ(cause(name, EFBIG), failed.err);
        EXPECT_EQ(std::vector<std::string>{name}, work_entries());
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / name));
    }
}

// A replacing file gets the old file's permission bits, a new one 0666 less the
// umask; other names of the old file (hard links) keep the old text.
TEST_F(Replacing, ReplacingKeepsPermissionBitsAndBreaksHardLinks) {
    struct Case {
        const char* reason;
        int old_mode; // -1: no old file
        int umask;
        int mode;
    };
    const Case cases[] = {
        {"new file, umask 022", -1, 022, 0644},
        {"new file, umask 077", -1, 077, 0600},
        {"new file, umask 0", -1, 0, 0666},
        {"old file 0640 keeps 0640 under umask 022", 0640, 022, 0640},
        {"old file 0755 keeps 0755 under umask 077", 0755, 077, 0755},
        {"old read-only file 0444, written by root", 0444, 022, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // An ordinary user may not write a 0444 file: see WriteProtectedFileIsRefused.
        if (c.old_mode == 0444 && !running_as_root()) continue;
        clear_work();
        if (c.old_mode >= 0) {
            write_file(work_ / "log.txt", "old");
            ASSERT_EQ(0, chmod((work_ / "log.txt").c_str(), static_cast<mode_t>(c.old_mode)));
        }
        ChildSetup setup;
        setup.umask = c.umask;
        EXPECT_EQ(0, run({"1280", "65535"}, setup).status);
        struct stat st{};
        ASSERT_EQ(0, stat((work_ / "log.txt").c_str(), &st));
        EXPECT_EQ(c.mode, static_cast<int>(st.st_mode & 07777));
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
    }

    clear_work();
    write_file(work_ / "log.txt", "old");
    fs::create_hard_link(work_ / "log.txt", work_ / "other.txt");
    EXPECT_EQ(0, run({"1280", "65535"}).status);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
    EXPECT_EQ("old", read_file(work_ / "other.txt"));
}

// Root replacing another user's file gives the new file that owner and group.
TEST_F(Replacing, RootKeepsTheOwnerOfAReplacedFile) {
    write_file(work_ / "log.txt", "old");
    const uid_t uid = ordinary_uid();
    const gid_t gid = ordinary_gid();
    ASSERT_EQ(0, chown((work_ / "log.txt").c_str(), uid, gid));
    EXPECT_EQ(0, run({"1280", "65535"}).status);
    struct stat st{};
    ASSERT_EQ(0, stat((work_ / "log.txt").c_str(), &st));
    EXPECT_EQ(uid, st.st_uid);
    EXPECT_EQ(gid, st.st_gid);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
}

// The path turned into a folder while the run is stalled with its complete
// temporary file: the rename fails, the run says so with status 7, and no
// temporary file remains.
TEST_F(Replacing, RenameThatFailsLeavesNoTemporaryFile) {
    write_file(work_ / "log.txt", "old");
    Child child = start_stalled({"1280", "65535"});
    fs::remove(work_ / "log.txt");
    fs::create_directory(work_ / "log.txt");
    fs::remove(mark_);
    const ProcessResult r = finish_process(child);
    EXPECT_EQ(7, r.status);
    EXPECT_EQ(kBanner + cannot("write", "log.txt").substr(std::string(kBanner).size()), r.out);
    EXPECT_EQ(cause("log.txt", EISDIR), r.err);
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    EXPECT_TRUE(fs::is_directory(work_ / "log.txt"));
}

// An access ACL as the kernel stores it in system.posix_acl_access: version 2,
// then entries of tag, permission bits and id, in the kernel's order.
std::string acl_value(const std::vector<std::array<unsigned, 3>>& entries) {
    std::string value = std::string("\x02\0\0\0", 4);
    for (const auto& e : entries) {
        const unsigned char bytes[8] = {static_cast<unsigned char>(e[0]), static_cast<unsigned char>(e[0] >> 8),
                                        static_cast<unsigned char>(e[1]), 0,
                                        static_cast<unsigned char>(e[2]), static_cast<unsigned char>(e[2] >> 8),
                                        static_cast<unsigned char>(e[2] >> 16), static_cast<unsigned char>(e[2] >> 24)};
        value.append(reinterpret_cast<const char*>(bytes), 8);
    }
    return value;
}
// ACL tags, and the id of an entry that has none.
constexpr unsigned kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20, kNoId = 0xffffffff;

// The value of extended attribute name of file, or "(none)".
std::string attribute(const path& file, const char* name) {
    char value[4096];
    const ssize_t n = lgetxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// A replaced file keeps its ACL (the group's own bits stay r--, the mask
// rw-), its user.* attributes and its mode; a hard link to the old one keeps
// the old text. Runs as the test's own user, whose file it is.
TEST_F(Replacing, KeepsItsAclAndExtendedAttributes) {
    const path file = work_ / "log.txt";
    write_file(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0640));
    const std::string acl = acl_value({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 4, kNoId},
                                       {kMask, 6, kNoId}, {kOther, 0, kNoId}});
    if (lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        lsetxattr(file.c_str(), "user.note", "hi", 2, 0) != 0)
        GTEST_SKIP() << "the file system of " << file << " keeps no ACL or user attributes: " << std::strerror(errno);
    struct stat before{};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    EXPECT_EQ(0660u, before.st_mode & 07777) << "the group bits hold the mask";
    const ProcessResult r = run({"1280", "65535"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(file));
    struct stat after{};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced";
    EXPECT_EQ(0660u, after.st_mode & 07777);
    EXPECT_EQ(acl, attribute(file, "system.posix_acl_access"));
    EXPECT_EQ("hi", attribute(file, "user.note"));
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
}

// A new file gets what a plain create gives in its folder: the folder's default
// ACL where it has one (mask rw-, not r--), the umask where it has none. The
// shell's `> file` is the plain create here.
TEST_F(Replacing, NewFileGetsWhatAPlainCreateGives) {
    const path folder = work_ / "acl";
    fs::create_directory(folder);
    const std::string inherited = acl_value({{kUserObj, 7, kNoId}, {kUser, 6, 65534}, {kGroupObj, 5, kNoId},
                                             {kMask, 7, kNoId}, {kOther, 5, kNoId}});
    if (lsetxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << folder << " keeps no ACL: " << std::strerror(errno);
    for (const int mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
        ChildSetup setup;
        setup.umask = mask;
        EXPECT_EQ(0, run_process({"/bin/sh", "-c", "echo > acl/shell.txt"}, work_, setup).status);
        EXPECT_EQ(0, run({"1280", "65535", "acl/new.txt"}, setup).status);
        struct stat shell{}, made{};
        ASSERT_EQ(0, stat((folder / "shell.txt").c_str(), &shell));
        ASSERT_EQ(0, stat((folder / "new.txt").c_str(), &made));
        EXPECT_EQ(shell.st_mode & 07777, made.st_mode & 07777);
        EXPECT_EQ(attribute(folder / "shell.txt", "system.posix_acl_access"),
                  attribute(folder / "new.txt", "system.posix_acl_access"));
    }
}

// The set-group-ID and set-user-ID bits survive a replace; root replacing its
// own file of another group keeps that group.
TEST_F(Replacing, KeepsSpecialBitsAndTheGroup) {
    const path file = work_ / "log.txt";
    for (const mode_t mode : {02775u, 04755u, 06750u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        clear_work();
        write_file(file, "old");
        ASSERT_EQ(0, chmod(file.c_str(), mode));
        struct stat before{};
        ASSERT_EQ(0, stat(file.c_str(), &before));
        ASSERT_EQ(mode, before.st_mode & 07777);
        EXPECT_EQ(0, run({"1280", "65535"}).status);
        struct stat after{};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_NE(before.st_ino, after.st_ino);
        EXPECT_EQ(mode, after.st_mode & 07777);
    }
    if (!running_as_root()) return; // only root can give its file another group
    clear_work();
    write_file(file, "old");
    ASSERT_EQ(0, chown(file.c_str(), 0, ordinary_gid()));
    EXPECT_EQ(0, run({"1280", "65535"}).status);
    struct stat st{};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(ordinary_gid(), st.st_gid);
}

// The group is kept whenever the new file would get another: root's root:root
// file in a set-group-ID folder of another group stays root's group. An
// ordinary user replacing a third user's file keeps the group it may keep (a
// group of its own, not its first) and not the owner, which it names on
// standard error; the set-user-ID bit of a file now the user's own goes, as
// with cp -p. Only root can make these files.
TEST_F(Replacing, KeepsTheGroupItMayKeepAndNoWiderRight) {
    if (!running_as_root()) GTEST_SKIP() << "only root can make files of other users and groups";
    const path folder = work_ / "g";
    fs::create_directory(folder);
    ASSERT_EQ(0, chown(folder.c_str(), 0, ordinary_gid()));
    ASSERT_EQ(0, chmod(folder.c_str(), 02775));
    const path file = folder / "log.txt";
    write_file(file, "old");
    ASSERT_EQ(0, chown(file.c_str(), 0, 0)); // made in the folder, it got the folder's group
    ASSERT_EQ(0, chmod(file.c_str(), 0640));
    ASSERT_EQ(0, run({"1280", "65535", "g/log.txt"}).status);
    struct stat st{};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0u, st.st_gid) << "root's group kept in a folder of group " << ordinary_gid();
    EXPECT_EQ(0640u, st.st_mode & 07777);

    const uid_t third = ordinary_uid() - 1;
    const gid_t second_group = ordinary_gid() - 1;
    ASSERT_EQ(0, chown(folder.c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(file.c_str(), third, second_group));
    ASSERT_EQ(0, chmod(file.c_str(), 04777));
    open_to_ordinary_user();
    const ProcessResult r = run_process({VARNEL_SETPRIV, "--reuid=" + std::to_string(ordinary_uid()),
                                         "--regid=" + std::to_string(ordinary_gid()),
                                         "--groups=" + std::to_string(second_group), "--",
                                         reachable_by_ordinary_user(VARNEL_EXE), "1280", "65535", "g/log.txt"},
                                        work_);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("varnel: g/log.txt: owner or group not kept: " + std::string(std::strerror(EPERM)) + "\n", r.err);
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(ordinary_uid(), st.st_uid);
    EXPECT_EQ(second_group, st.st_gid) << "the group the user may keep";
    EXPECT_EQ(0777u, st.st_mode & 07777) << "no set-user-ID bit on a file of another owner now";
    EXPECT_EQ(include_text(1280, 65535), read_file(file));
}

// Where the old file's attributes cannot be listed (flistxattr fails, a
// shim), its ACL cannot follow: the group bits, which held the ACL's mask, go
// too, so that group::--- never becomes group::rw-, and standard error says
// so. A new file in a folder with a default ACL replacing one without an ACL
// gets none, and where taking the inherited one away fails (fremovexattr, the
// shim) the old file stays, status 7.
TEST_F(Replacing, AclThatCannotFollowLeavesNoWiderRight) {
    const path file = work_ / "log.txt";
    write_file(file, "old");
    const std::string acl = acl_value({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 0, kNoId},
                                       {kMask, 6, kNoId}, {kOther, 0, kNoId}});
    if (lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << file << " keeps no ACL: " << std::strerror(errno);
    ChildSetup setup;
    setup.env = shim_env(VARNEL_FAIL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_FAIL=listxattr:0");
    const ProcessResult r = run({"1280", "65535"}, setup);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("varnel: log.txt: extended attributes not kept: " + std::string(std::strerror(EIO)) + "\n", r.err);
    struct stat st{};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << "the mask's rw- is no group right without the ACL";
    EXPECT_EQ("(none)", attribute(file, "system.posix_acl_access"));

    const path folder = work_ / "acl";
    fs::create_directory(folder);
    write_file(folder / "log.txt", "old");
    ASSERT_EQ(0, chmod((folder / "log.txt").c_str(), 0600));
    const std::string inherited = acl_value({{kUserObj, 7, kNoId}, {kUser, 7, 65534}, {kGroupObj, 7, kNoId},
                                             {kMask, 7, kNoId}, {kOther, 7, kNoId}});
    ASSERT_EQ(0, lsetxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0));
    EXPECT_EQ(0, run({"1280", "65535", "acl/log.txt"}).status);
    EXPECT_EQ("(none)", attribute(folder / "log.txt", "system.posix_acl_access"));
    ASSERT_EQ(0, stat((folder / "log.txt").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    write_file(folder / "log.txt", "old");
    setup.env.back() = "VARNEL_TEST_FAIL=fremovexattr:1";
    const ProcessResult refused = run({"1280", "65535", "acl/log.txt"}, setup);
    EXPECT_EQ(7, refused.status);
    EXPECT_EQ(cause("acl/log.txt", EIO), refused.err);
    EXPECT_EQ("old", read_file(folder / "log.txt"));
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(folder));
}

// The file is synced before the rename and its folder after it, so that the
// new name survives a crash.
TEST_F(Replacing, FolderIsSyncedAfterTheRename) {
    for (const bool old_file : {false, true}) {
        SCOPED_TRACE(old_file ? "over an old file" : "a new file");
        clear_work();
        if (old_file) write_file(work_ / "log.txt", "old");
        const path log = root_ / "calls";
        fs::remove(log);
        ChildSetup setup;
        setup.env = shim_env(VARNEL_STALL_SHIM, false);
        setup.env.push_back("VARNEL_TEST_CALL_LOG=" + log.string());
        EXPECT_EQ(0, run({"1280", "65535"}, setup).status);
        EXPECT_EQ("sync file\nrename\nsync folder\n", read_file(log));
    }
    // Where the rename is refused (renameat fails, the other shim, which
    // comes first), the copy in place is synced too.
    clear_work();
    write_file(work_ / "log.txt", "old");
    const path log = root_ / "calls";
    fs::remove(log);
    ChildSetup setup;
    setup.env = shim_env(std::string(VARNEL_FAIL_SHIM) + ":" + VARNEL_STALL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_CALL_LOG=" + log.string());
    setup.env.push_back("VARNEL_TEST_FAIL=renameat:1");
    EXPECT_EQ(0, run({"1280", "65535"}, setup).status);
    EXPECT_EQ("sync file\nsync file\nsync folder\n", read_file(log)) << "the temporary file, then the file in place";

    // A folder that cannot be synced (its fsync fails, the shim) is named on
    // standard error; the file is in place, status 0.
    setup.env = shim_env(VARNEL_STALL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_FAIL_FOLDER_SYNC=1");
    const ProcessResult r = run({"1280", "65535"}, setup);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("varnel: log.txt: folder not synced: " + std::string(std::strerror(EIO)) + "\n", r.err);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
}

// A folder that its user may search and write but not read (mode 0300) takes
// the file as any other: the run holds it for its path alone, and a new file
// and an old one are both written there. As an ordinary user, whom the mode binds.
TEST_F(Replacing, FolderThatMayNotBeRead) {
    const path folder = work_ / "wx";
    fs::create_directory(folder);
    write_file(folder / "old.txt", "old");
    ASSERT_EQ(0, chown(folder.c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chown((folder / "old.txt").c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chmod(folder.c_str(), 0300));
    WritableAgain again{folder};
    for (const char* name : {"wx/new.txt", "wx/old.txt"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = run_as_ordinary_user({"1280", "65535", name});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / name));
    }
    chmod(folder.c_str(), 0755);
    EXPECT_EQ((std::vector<std::string>{"new.txt", "old.txt"}), work_entries(folder));
}

// The temporary file is created exclusively: a file that another process made
// under the very name the run chose (a shim makes it just before) is left as
// it was, and the run takes another name.
TEST_F(Replacing, TemporaryNameTakenMeanwhileIsLeftAlone) {
    write_file(work_ / "log.txt", "old");
    ChildSetup setup;
    setup.env = shim_env(VARNEL_FAIL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_PLANT=.log.txt.");
    const ProcessResult r = run({"1280", "65535"}, setup);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
    const std::vector<std::string> planted = temporaries(work_, "log.txt");
    ASSERT_EQ(1u, planted.size());
    EXPECT_EQ("planted", read_file(work_ / planted[0]));
}

// ---------------------------------------------------------------------------
// Symbolic links at the path, followed as the kernel follows them.

class Links : public ToolRun {};

// A symbolic link at the path stays and keeps pointing where it did: its last
// target is replaced (or created, for a dangling link) in the target's folder,
// and a failed write leaves link and target as they were.
TEST_F(Links, SymbolicLinksStayAndTheirTargetIsReplaced) {
    const path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* reason;
        bool target_exists;
        bool chain; // link -> link2 -> target instead of link -> target
        rlim_t limit;
        int status;
    };
    const Case cases[] = {
        {"link to a file", true, false, 0, 0},
        {"link to a link to a file", true, true, 0, 0},
        {"dangling link: its target is created", false, false, 0, 0},
        {"failed write through a link", true, false, 1000, 7},
        {"failed write through a dangling link", false, false, 1000, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        clear_work();
        for (const auto& e : fs::directory_iterator(elsewhere)) fs::remove_all(e.path());
        if (c.target_exists) write_file(elsewhere / "target.inc", "old");
        if (c.chain) {
            fs::create_symlink("target.inc", elsewhere / "link2.inc");
            fs::create_symlink("../elsewhere/link2.inc", work_ / "link.inc");
        } else {
            fs::create_symlink("../elsewhere/target.inc", work_ / "link.inc");
        }
        const ProcessResult r = run({"1280", "65535", "link.inc"}, c.limit);
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(fs::is_symlink(work_ / "link.inc"));
        EXPECT_EQ(c.chain ? "../elsewhere/link2.inc" : "../elsewhere/target.inc",
                  fs::read_symlink(work_ / "link.inc").string());
        EXPECT_EQ(std::vector<std::string>{"link.inc"}, work_entries());
        EXPECT_TRUE(temporaries(elsewhere, "target.inc").empty());
        if (c.chain) {
            EXPECT_TRUE(fs::is_symlink(elsewhere / "link2.inc"));
        }
        if (c.status == 0) {
            EXPECT_EQ(include_text(1280, 65535), read_file(elsewhere / "target.inc"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(elsewhere / "target.inc")));
        } else if (c.target_exists) {
            EXPECT_EQ("old", read_file(elsewhere / "target.inc"));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "target.inc")));
        }
    }
    // A link, or the last link of a chain, into a folder that does not exist:
    // nothing can be created there (status 6) and every link stays a link.
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "chain into a missing folder" : "link into a missing folder");
        clear_work();
        if (chain) {
            fs::create_symlink("link2.inc", work_ / "link.inc");
            fs::create_symlink("../nowhere/target.inc", work_ / "link2.inc");
        } else {
            fs::create_symlink("../nowhere/target.inc", work_ / "link.inc");
        }
        const ProcessResult r = run({"1280", "65535", "link.inc"});
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(cause("link.inc", ENOENT), r.err);
        EXPECT_TRUE(fs::is_symlink(work_ / "link.inc"));
        if (chain) {
            EXPECT_TRUE(fs::is_symlink(work_ / "link2.inc"));
        }
        const std::vector<std::string> links =
            chain ? std::vector<std::string>{"link.inc", "link2.inc"} : std::vector<std::string>{"link.inc"};
        EXPECT_EQ(links, work_entries());
    }
}

// Folders nested by name below base, each name 200 bytes: returns a descriptor
// of the deepest (made as needed), so that paths past PATH_MAX need no string.
int deep_folder(int base, int levels, char letter) {
    const std::string name(200, letter);
    int fd = dup(base);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

std::string deep_path(int levels, char letter, const std::string& last) {
    std::string p;
    for (int i = 0; i < levels; ++i) p += std::string(200, letter) + "/";
    return p + last;
}

// Removes what deep_folder made below base.
void remove_deep(int base, char letter) {
    const std::string name(200, letter);
    const int fd = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remove_deep(fd, letter);
    DIR* dir = fdopendir(fd);
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
    unlinkat(base, name.c_str(), AT_REMOVEDIR);
}

// Names in a folder given by descriptor.
std::vector<std::string> entries_at(int folder) {
    std::vector<std::string> names;
    DIR* dir = fdopendir(dup(folder));
    rewinddir(dir); // the duplicate shares the position of the earlier reading
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A chain of two links whose joined path passes PATH_MAX (each link's target
// alone is shorter): the last target is still replaced through a temporary file
// in its own folder, so while the run is stalled the old text is whole.
TEST_F(Links, LongLinkChainsAreReplacedAtomically) {
    const int work = open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work, 0);
    const int first = deep_folder(work, 18, 'a'); // 3,618 bytes below the work folder
    ASSERT_GE(first, 0);
    const int second = deep_folder(first, 18, 'b'); // 3,618 more below the first
    ASSERT_GE(second, 0);
    ASSERT_EQ(0, symlinkat(deep_path(18, 'a', "link2.inc").c_str(), work, "link.inc"));
    ASSERT_EQ(0, symlinkat(deep_path(18, 'b', "target.inc").c_str(), first, "link2.inc"));
    const int old_fd = openat(second, "target.inc", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(3, write(old_fd, "old", 3));
    close(old_fd);

    Child child = start_stalled({"1280", "65535", "link.inc"});
    EXPECT_EQ("old", read_file(work_ / "link.inc"));
    EXPECT_EQ(2u, entries_at(second).size()) << "the temporary file stands beside the target";
    fs::remove(mark_);
    const ProcessResult r = finish_process(child);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "link.inc"));
    EXPECT_EQ(std::vector<std::string>{"target.inc"}, entries_at(second));
    EXPECT_TRUE(fs::is_symlink(work_ / "link.inc"));
    struct stat st{};
    EXPECT_EQ(0, fstatat(first, "link2.inc", &st, AT_SYMLINK_NOFOLLOW));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    close(second);
    remove_deep(first, 'b');
    close(first);
    remove_deep(work, 'a');
    close(work);
}

// A chain of exactly the most links the kernel follows (40) is followed to its
// target; one link more gives status 6 and touches nothing.
TEST_F(Links, ChainOfTheMostLinksAllowed) {
    for (const int links : {40, 41}) {
        SCOPED_TRACE(std::to_string(links) + " links");
        clear_work();
        write_file(work_ / "target", "old");
        for (int i = 1; i <= links; ++i)
            fs::create_symlink(i == links ? "target" : "l" + std::to_string(i + 1), work_ / ("l" + std::to_string(i)));
        const ProcessResult r = run({"1280", "65535", "l1"});
        EXPECT_EQ(links == 40 ? 0 : 6, r.status);
        EXPECT_EQ(links == 40 ? include_text(1280, 65535) : "old", read_file(work_ / "target"));
        EXPECT_TRUE(temporaries(work_, "target").empty());
    }
}

// A link that another user planted in a sticky folder every user may write is
// neither followed nor written through, dangling or not, whatever the system's
// own setting: status 6 with EACCES, and the file it points to stays as it was.
// Only root can give a link to another user.
TEST_F(Links, PlantedLinkInAStickyFolderIsRefused) {
    if (!running_as_root()) GTEST_SKIP() << "only root can plant a link of another user";
    const path sticky = work_ / "s";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    write_file(work_ / "victim", "secret");
    fs::create_directory(work_ / "etc");
    write_file(work_ / "etc" / "log.txt", "secret");
    fs::create_symlink("../victim", sticky / "log.txt");
    fs::create_symlink("../created", sticky / "dangling.txt");
    fs::create_symlink("../etc", sticky / "folder");
    for (const char* name : {"log.txt", "dangling.txt", "folder"})
        ASSERT_EQ(0, lchown((sticky / name).c_str(), ordinary_uid(), ordinary_gid()));
    // A planted link to a folder is refused on the way as well.
    for (const std::string name : {"s/log.txt", "s/dangling.txt", "s/folder/log.txt", "s/folder/new.txt"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = run({"1280", "65535", name});
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(cause(name, EACCES), r.err);
        EXPECT_EQ("secret", read_file(work_ / "victim"));
        EXPECT_EQ("secret", read_file(work_ / "etc" / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(work_ / "etc"));
        EXPECT_FALSE(fs::exists(work_ / "created"));
        EXPECT_TRUE(fs::is_symlink(sticky / "log.txt"));
    }
    // The user's own link there is followed.
    const ProcessResult own = run_as_ordinary_user({"1280", "65535", "s/log.txt"});
    EXPECT_NE(0, own.status) << "nobody may not write root's victim";
    ASSERT_EQ(0, chown((work_ / "victim").c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chown(work_.c_str(), ordinary_uid(), ordinary_gid()));
    EXPECT_EQ(0, run_as_ordinary_user({"1280", "65535", "s/log.txt"}).status);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "victim"));
}

// What the run looked at is what it opens: a name that another user turns from
// a FIFO into a link to a victim's file between the run's look and its open
// (a shim swaps it) is looked at again and refused by the protected-links
// rule (status 6), never followed by the open, whatever fs.protected_symlinks
// says. Only root can give the link to another user.
TEST_F(Links, NameSwappedForALinkAfterTheLookIsNotFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "only root can make a link of another user";
    const path sticky = work_ / "s";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    ASSERT_EQ(0, mkfifo((sticky / "x").c_str(), 0666)); // root's, as the folder is: the run may open it
    write_file(work_ / "victim", "secret");
    fs::create_symlink("s/x", work_ / "mine");
    ChildSetup setup;
    setup.env = shim_env(VARNEL_FAIL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_SWAP=x:" + (work_ / "victim").string() + ":" + std::to_string(ordinary_uid()));
    const ProcessResult r = run({"1280", "65535", "mine"}, setup);
    EXPECT_EQ(6, r.status) << r.err;
    EXPECT_EQ(cause("mine", EACCES), r.err);
    EXPECT_EQ("secret", read_file(work_ / "victim"));
    EXPECT_TRUE(fs::is_symlink(sticky / "x")) << "the shim swapped the name";

    // The window a run that asked the kernel what stands at the path had:
    // the run sees no file at the end of its own link, another user plants a
    // FIFO there for the kernel's look and swaps it for a link to the victim
    // for the kernel's open (the shim does both). What the run saw, nothing,
    // is what it writes, a new file through its temporary; the victim's file
    // stays (it was written in place, status 0, where fs.protected_symlinks
    // is 0).
    fs::remove(sticky / "x");
    ChildSetup window;
    window.env = shim_env(VARNEL_FAIL_SHIM, false);
    window.env.push_back("VARNEL_TEST_FIFO_AT_STAT=mine:" + (sticky / "x").string());
    window.env.push_back("VARNEL_TEST_LINK_AT_OPEN=mine:" + (sticky / "x").string() + ":" +
                         (work_ / "victim").string() + ":" + std::to_string(ordinary_uid()));
    const ProcessResult created = run({"1280", "65535", "mine"}, window);
    EXPECT_EQ(0, created.status) << created.err;
    EXPECT_EQ("secret", read_file(work_ / "victim"));
    EXPECT_EQ(include_text(1280, 65535), read_file(sticky / "x"));
}

// A link under /proc whose text is no path (a deleted file's "NAME (deleted)")
// is written through the kernel's open of the path, in place: descriptor 3's
// file, longer than the tables, holds the whole text and nothing more, and a
// file named by the link's text stays as it was.
TEST_F(Links, MagicLinksWriteTheFileTheKernelOpens) {
    write_file(work_ / "f (deleted)", "keep");
    for (const std::string link : {"/dev/fd/3", "/proc/self/fd/3"}) {
        SCOPED_TRACE(link);
        write_file(work_ / "f", std::string(5000, 'x'));
        const ProcessResult r = run_process(
            {"/bin/sh", "-c",
             "exec 3<>f; rm f; \"$0\" \"$@\"; status=$?; wc -c </dev/fd/3 >size; exit $status", VARNEL_EXE,
             "1280", "65535", link},
            work_);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(std::to_string(include_text(1280, 65535).size()) + "\n", read_file(work_ / "size"));
        EXPECT_EQ("keep", read_file(work_ / "f (deleted)"));
        fs::remove(work_ / "size");
    }
}

// A magic link on the way to the last name is followed by the kernel, not by
// its text: /proc/self/fd/3/x writes x into descriptor 3's folder even where
// the run may not walk the folder's path by name (its parent is closed to it,
// as an ordinary user), and where another folder was mounted over that path
// since (as root, in a mount namespace of the test's own).
TEST_F(Links, MagicLinksOnTheWayAreFollowedByTheKernel) {
    const path parent = work_ / "p";
    fs::create_directories(parent / "d");
    ASSERT_EQ(0, chown(parent.c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chown((parent / "d").c_str(), ordinary_uid(), ordinary_gid()));
    WritableAgain again{parent};
    const ProcessResult closed =
        run_after("exec 3<p/d && chmod 0 p", {"1280", "65535", "/proc/self/fd/3/x"}, {}, true);
    chmod(parent.c_str(), 0755);
    EXPECT_EQ(0, closed.status) << closed.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(parent / "d" / "x"));
    EXPECT_EQ(std::vector<std::string>{"x"}, work_entries(parent / "d"));

    if (!running_as_root()) GTEST_SKIP() << "only root can mount a folder over another";
    fs::remove(parent / "d" / "x");
    const ProcessResult mounted = run_process(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
         "exec 3<p/d && mount -t tmpfs none p/d && \"$0\" \"$@\"; status=$?; ls p/d >on-top; exit $status",
         VARNEL_EXE, "1280", "65535", "/proc/self/fd/3/x"},
        work_);
    if (mounted.status != 0 && mounted.err.find("mount") != std::string::npos && !fs::exists(work_ / "on-top"))
        GTEST_SKIP() << "no mount namespace here: " << mounted.err;
    EXPECT_EQ(0, mounted.status) << mounted.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(parent / "d" / "x")) << "the folder of descriptor 3";
    EXPECT_EQ("", read_file(work_ / "on-top")) << "nothing written into the folder mounted on top";
}

// A path that reaches a standard stream the caller closed (the tool filled it
// at start) gives status 6: the text would go where nobody sees it. So it does
// where the system makes no memory file to fill it with (memfd_create fails
// with ENOSYS, a shim, as under a seccomp filter).
TEST_F(Links, PathToAClosedStandardStreamIsRefused) {
    struct Case {
        const char* shell;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"exec 2>&-", {"1280", "65535", "/dev/stderr"}},
        {"exec >&-", {"--quiet", "1280", "65535", "/dev/stdout"}},
        {"exec >&-", {"1280", "65535", "/dev/stdout"}},
        {"exec <&-", {"1280", "65535", "/proc/self/fd/0"}},
        {"exec <&-", {"1280", "65535", "/dev/stdin"}},
        {"exec >&-", {"--quiet", "1280", "65535", "/proc/self/fd/1"}},
    };
    for (const bool memfd : {true, false}) {
        ChildSetup setup;
        if (!memfd) {
            setup.env = shim_env(VARNEL_FAIL_SHIM, false);
            setup.env.push_back("VARNEL_TEST_FAIL=memfd_create:0");
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(memfd ? "" : "no memfd_create: ") + c.shell + " " + c.args.back());
            const ProcessResult r = run_after(c.shell, c.args, setup);
            EXPECT_EQ(6, r.status);
            EXPECT_TRUE(work_entries().empty());
        }
        // A closed stream that the path does not reach changes nothing.
        const ProcessResult r = run_after("exec 2>&-", {"1280", "65535", "/dev/stdout"}, setup);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(include_text(1280, 65535) + kBanner + kDone, r.out);
    }
}

// ---------------------------------------------------------------------------
// What cannot be renamed over, written where it is.

class InPlace : public ToolRun {};

// Whether process pid waits for a file lock (flock) that another process
// holds: the kernel lists such a waiter in /proc/locks as a blocked entry,
// "N: -> FLOCK ADVISORY WRITE PID ...", below the lock it waits for.
bool waits_for_lock(int pid) {
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, blocked, kind, advisory, access, owner;
        if (fields >> id >> blocked >> kind >> advisory >> access >> owner && blocked == "->" && kind == "FLOCK" &&
            owner == std::to_string(pid))
            return true;
    }
    return false;
}

// A path that is not a regular file is written in place and never renamed over
// or removed: /dev/null, a FIFO, a device that refuses writes.
TEST_F(InPlace, DevicesAndPipesAreWrittenInPlace) {
    // /dev/null: the text vanishes, the device stays, nothing is made beside it.
    struct stat before{};
    ASSERT_EQ(0, stat("/dev/null", &before));
    ProcessResult r = run({"1280", "65535", "/dev/null"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + std::string(kDone), r.out);
    struct stat after{};
    ASSERT_EQ(0, stat("/dev/null", &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_rdev, after.st_rdev);
    EXPECT_TRUE(temporaries("/dev", "null").empty());

    // /dev/stdout on a pipe: the file's text goes down the pipe, flushed when the
    // file is complete and before the console text, which waits for the exit.
    r = run({"1280", "65535", "/dev/stdout"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(include_text(1280, 65535) + kBanner + kDone, r.out);
    EXPECT_TRUE(work_entries().empty());

    // A FIFO with a reader waiting receives the whole text and stays a FIFO.
    const path fifo = work_ / "pipe.inc";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = run({"1280", "65535", "pipe.inc"});
    EXPECT_EQ(0, r.status);
    std::string received;
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(include_text(1280, 65535), received);
    struct stat st{};
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(std::vector<std::string>{"pipe.inc"}, work_entries());

    // A device that refuses every write (/dev/full, or as root a node like it
    // made outside /dev where that is missing): status 7 with its cause, and
    // the node stays.
    std::string why;
    const std::string full = full_device(root_, &why);
    ASSERT_FALSE(full.empty()) << why;
    r = run({"1280", "65535", full});
    EXPECT_EQ(7, r.status);
    EXPECT_EQ(cannot("write", full), r.out);
    EXPECT_EQ(cause(full, ENOSPC), r.err);
    ASSERT_EQ(0, lstat(full.c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(makedev(1, 7), st.st_rdev);
    EXPECT_EQ(std::vector<std::string>{"pipe.inc"}, work_entries());
}

// A folder that refuses new files, with a file in it that the user may write
// (as an ordinary user: a folder without write permission): the file is written
// in place. Standard output on that very file leaves exactly the tables in it;
// a failed write leaves it empty, never a part of the tables.
TEST_F(InPlace, FolderThatRefusesNewFilesIsWrittenInPlace) {
    using varnel_test::ConsoleSetup;
    const path folder = work_ / "ro";
    const path file = folder / "log.txt";
    const std::string table = include_text(1280, 65535);
    // A fresh folder holding an old file of the ordinary user's.
    const auto old_file_in_folder = [&] {
        clear_work();
        fs::create_directory(folder);
        write_file(file, std::string(5000, 'x'));
        ASSERT_EQ(0, chown(file.c_str(), ordinary_uid(), ordinary_gid()));
    };
    // Root's folder refuses nobody; the test's own folder refuses its user once read-only.
    const auto refuse_new_files = [&] {
        ASSERT_EQ(0, chmod(folder.c_str(), running_as_root() ? 0755 : 0555));
    };
    struct Case {
        const char* reason;
        ConsoleSetup console;
        rlim_t limit;
        int status;
        std::string out; // standard output when it is a pipe
        std::string err;
        std::string file;
    };
    const Case cases[] = {
        {"console on a pipe", ConsoleSetup::pipe, 0, 0, kBanner + std::string(kDone), "", table},
        {"console > the file", ConsoleSetup::file, 0, 0, "", "", table},
        {"console >> the file", ConsoleSetup::file_append, 0, 0, "", "", table},
        {"a failed write empties the file", ConsoleSetup::pipe, 1000, 7, cannot("write", "ro/log.txt"),
         cause("ro/log.txt", EFBIG), ""},
        {"a failed write with the console > the file", ConsoleSetup::file, 1000, 7, "", cause("ro/log.txt", EFBIG),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        old_file_in_folder();
        struct stat before{};
        ASSERT_EQ(0, stat(file.c_str(), &before));
        refuse_new_files();
        WritableAgain again{folder};
        ChildSetup setup;
        setup.console = c.console;
        setup.console_file = file;
        setup.file_size_limit = c.limit;
        const ProcessResult r = run_as_ordinary_user({"1280", "65535", "ro/log.txt"}, setup);
        EXPECT_EQ(c.status, r.status);
        if (c.console == ConsoleSetup::pipe) {
            EXPECT_EQ(c.out, r.out);
        }
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.file, read_file(file));
        struct stat after{};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(folder));
    }
    // A signal while the file is written in place leaves it empty too.
    {
        old_file_in_folder();
        refuse_new_files();
        WritableAgain again{folder};
        Child child = start_stalled({"1280", "65535", "ro/log.txt"}, true);
        EXPECT_EQ(table, read_file(file)) << "the whole text is there, not yet synced";
        kill(child.pid, SIGTERM);
        const ProcessResult r = finish_process(child);
        EXPECT_EQ(SIGTERM, r.signal);
        EXPECT_EQ("", read_file(file));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(folder));
    }
    // Two runs writing the file in place never mix their texts: the second
    // waits until the first is done, then its text alone is the file. The
    // file is read once the second run waits on the first one's lock (or has
    // ended, which fails).
    {
        old_file_in_folder();
        refuse_new_files();
        WritableAgain again{folder};
        Child first = start_stalled({"1280", "65535", "ro/log.txt"}, true);
        Child second =
            start_process(as_ordinary_user(command({"--format=c", "1280", "65535", "ro/log.txt"})), work_, {});
        while (!waits_for_lock(second.pid) && running(second.pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(waits_for_lock(second.pid)) << "the second run waits for the first one's lock";
        EXPECT_EQ(table, read_file(file)) << "the second run waits for the first";
        fs::remove(mark_);
        EXPECT_EQ(0, finish_process(first).status);
        EXPECT_EQ(0, finish_process(second).status);
        EXPECT_EQ(include_text(1280, 65535, varnel::OutputFormat::c), read_file(file));
    }
    // A new file there cannot be created: status 6, nothing made.
    clear_work();
    fs::create_directory(folder);
    ASSERT_EQ(0, chmod(folder.c_str(), running_as_root() ? 0755 : 0555));
    WritableAgain again{folder};
    const ProcessResult r = run_as_ordinary_user({"1280", "65535", "ro/new.inc"});
    EXPECT_EQ(6, r.status);
    EXPECT_EQ(cause("ro/new.inc", EACCES), r.err);
    EXPECT_TRUE(work_entries(folder).empty());
}

// An existing file its user may not write (mode 0444) is refused with status 6
// and left as it was, as the open for writing of earlier versions refused it;
// root may write it, and it is replaced then.
TEST_F(InPlace, WriteProtectedFileIsRefused) {
    ASSERT_EQ(0, chown(work_.c_str(), ordinary_uid(), ordinary_gid()));
    write_file(work_ / "ro.txt", "old");
    ASSERT_EQ(0, chown((work_ / "ro.txt").c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, chmod((work_ / "ro.txt").c_str(), 0444));
    const ProcessResult r = run_as_ordinary_user({"1280", "65535", "ro.txt"});
    EXPECT_EQ(6, r.status);
    EXPECT_EQ(cannot("create", "ro.txt"), r.out);
    EXPECT_EQ(cause("ro.txt", EACCES), r.err);
    EXPECT_EQ("old", read_file(work_ / "ro.txt"));
    EXPECT_EQ(std::vector<std::string>{"ro.txt"}, work_entries());
    if (running_as_root()) {
        EXPECT_EQ(0, run({"1280", "65535", "ro.txt"}).status);
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "ro.txt"));
        struct stat st{};
        ASSERT_EQ(0, stat((work_ / "ro.txt").c_str(), &st));
        EXPECT_EQ(0444u, st.st_mode & 07777);
    }
}

// A sticky folder, like /tmp, holding another user's file that everyone may
// write: the rename over it would be refused, so it is written in place and
// keeps its owner. The run's own file there is replaced as anywhere. (Only root
// can set up another user's file; an ordinary user checks the own file.)
TEST_F(InPlace, StickyFolder) {
    const path sticky = work_ / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    const path file = sticky / "log.txt";
    if (running_as_root()) {
        write_file(file, "old");
        ASSERT_EQ(0, chmod(file.c_str(), 0666));
        struct stat before{};
        ASSERT_EQ(0, stat(file.c_str(), &before));
        const ProcessResult r = run_as_ordinary_user({"1280", "65535", "sticky/log.txt"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(include_text(1280, 65535), read_file(file));
        struct stat after{};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(0u, after.st_uid);
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(sticky));
        fs::remove(file);
    }
    write_file(file, "old");
    ASSERT_EQ(0, chown(file.c_str(), ordinary_uid(), ordinary_gid()));
    struct stat before{};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    const ProcessResult own = run_as_ordinary_user({"1280", "65535", "sticky/log.txt"});
    EXPECT_EQ(0, own.status);
    EXPECT_EQ(include_text(1280, 65535), read_file(file));
    struct stat after{};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written in place";
}

// The kernel's rules for sticky folders that every user may write, whatever
// the system's settings: as an ordinary user, a third user's regular file or
// FIFO there (owned by neither the run's user nor the folder's owner) is not
// written in place, even where its mode lets everyone write: status 6, the
// file untouched, no wait on the FIFO (a reader waits, so that the run cannot
// block on it). Root may rename over the file, so root replaces it, keeping
// its owner, also in a folder of another user. Only root can make such files.
TEST_F(InPlace, StickyFolderRulesForOtherUsersFiles) {
    if (!running_as_root()) GTEST_SKIP() << "only root can make files of other users";
    const uid_t third = ordinary_uid() - 1; // neither the ordinary user nor root
    const path sticky = work_ / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    const path file = sticky / "log.txt";
    write_file(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    ASSERT_EQ(0, chown(file.c_str(), third, third));
    const path fifo = sticky / "pipe.inc";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    ASSERT_EQ(0, chmod(fifo.c_str(), 0666));
    ASSERT_EQ(0, chown(fifo.c_str(), third, third));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const char* name : {"sticky/log.txt", "sticky/pipe.inc"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = run_as_ordinary_user({"1280", "65535", name});
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(cause(name, EACCES), r.err);
    }
    char buffer[16];
    EXPECT_EQ(0, read(reader, buffer, sizeof buffer)) << "nothing went down the FIFO";
    close(reader);
    EXPECT_EQ("old", read_file(file));
    EXPECT_EQ((std::vector<std::string>{"log.txt", "pipe.inc"}), work_entries(sticky));

    for (const uid_t folder_owner : {uid_t{0}, ordinary_uid()}) {
        SCOPED_TRACE("root, the folder owned by " + std::to_string(folder_owner));
        ASSERT_EQ(0, chown(sticky.c_str(), folder_owner, folder_owner));
        struct stat before{};
        ASSERT_EQ(0, stat(file.c_str(), &before));
        EXPECT_EQ(0, run({"1280", "65535", "sticky/log.txt"}).status);
        struct stat after{};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_NE(before.st_ino, after.st_ino) << "replaced";
        EXPECT_EQ(third, after.st_uid);
        EXPECT_EQ(include_text(1280, 65535), read_file(file));
    }
}

// As nobody, root's file that every user may write, in a sticky folder that
// nobody owns: the folder's owner may rename over it, so it is replaced (a new
// inode, nobody's now), not written in place. Only root can make root's file.
TEST_F(InPlace, StickyFolderOfTheRunsOwnUserReplaces) {
    if (!running_as_root()) GTEST_SKIP() << "only root can give the folder to another user and keep the file";
    const path sticky = work_ / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    ASSERT_EQ(0, chown(sticky.c_str(), ordinary_uid(), ordinary_gid()));
    const path file = sticky / "log.txt";
    write_file(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    struct stat before{};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    const ProcessResult r = run_as_ordinary_user({"1280", "65535", "sticky/log.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(file));
    struct stat after{};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written in place";
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(sticky));
}

// A file that is a mount point (a container's volume, here a bind mount of
// another file) cannot be renamed over: it is written in place, status 0.
TEST_F(InPlace, MountPointIsWrittenInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "only root can bind-mount a file";
    write_file(work_ / "volume.inc", "old");
    write_file(work_ / "t.inc", "");
    const ProcessResult mount = run_process({"/bin/mount", "--bind", "volume.inc", "t.inc"}, work_);
    if (mount.status != 0) GTEST_SKIP() << "mount --bind is refused here: " << mount.err;
    // Seen as a mount point before anything is made: no temporary file stands
    // beside it while the run is held in its sync.
    Child child = start_stalled({"1280", "65535", "t.inc"});
    EXPECT_TRUE(temporaries(work_, "t.inc").empty());
    fs::remove(mark_);
    const ProcessResult r = finish_process(child);
    run_process({"/bin/umount", "t.inc"}, work_);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "volume.inc"));
    EXPECT_EQ((std::vector<std::string>{"t.inc", "volume.inc"}), work_entries());
}

// A FIFO seen at the look and removed before the open (a shim removes it) is
// looked at again: the name is free by then, and a new file is written there.
TEST_F(InPlace, FifoThatVanishedIsLookedAtAgain) {
    ASSERT_EQ(0, mkfifo((work_ / "pipe.inc").c_str(), 0644));
    ChildSetup setup;
    setup.env = shim_env(VARNEL_FAIL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_VANISH=pipe.inc");
    const ProcessResult r = run({"1280", "65535", "pipe.inc"}, setup);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work_ / "pipe.inc")));
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "pipe.inc"));
    EXPECT_EQ(std::vector<std::string>{"pipe.inc"}, work_entries());
}

// Sets or clears the append-only or immutable attribute (as chattr +a, +i);
// returns 0 or the errno.
int set_inode_flag(const path& file, int flag, bool on) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int err = ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ? errno : 0;
    flags = on ? flags | flag : flags & ~flag;
    if (err == 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
    close(fd);
    return err;
}

// Clears an attribute set by set_inode_flag when it goes, so that the test's
// folder can be removed.
struct FlagCleared {
    path file;
    int flag;
    ~FlagCleared() { set_inode_flag(file, flag, false); }
};

// The environment that makes statx fail with ENOSYS (a shim), as an old
// kernel or a seccomp filter does; none for the run with statx.
std::vector<std::string> without_statx(bool statx) {
    if (statx) return {};
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + VARNEL_FAIL_SHIM, "VARNEL_TEST_FAIL=statx:0",
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
}

// Calls check(flag, env) for the append-only and the immutable attribute,
// each with statx and without it (env makes it fail), under a trace naming both.
template <typename Check>
void for_each_attribute(Check check) {
    for (const bool statx : {true, false}) {
        for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
            SCOPED_TRACE(std::string(flag == FS_APPEND_FL ? "append-only" : "immutable") +
                         (statx ? "" : ", without statx"));
            check(flag, without_statx(statx));
        }
    }
}

// A folder with the append-only attribute keeps every name: an existing file
// there is written in place and a new one created directly, and no temporary
// file is left that could never be removed. An immutable folder takes no new
// name (EPERM): its file is written in place, a new file cannot be created.
// Both are seen without statx too, by the inode's flags.
TEST_F(InPlace, AppendOnlyAndImmutableFolders) {
    if (!running_as_root()) GTEST_SKIP() << "only root can set the append-only and immutable attributes";
    for_each_attribute([&](int flag, const std::vector<std::string>& env) {
        clear_work();
        const path folder = work_ / "ao";
        fs::create_directory(folder);
        write_file(folder / "old.txt", std::string(5000, 'x'));
        if (const int err = set_inode_flag(folder, flag, true))
            GTEST_SKIP() << "the file system refuses the attribute: " << std::strerror(err);
        FlagCleared cleared{folder, flag};
        struct stat before{};
        ASSERT_EQ(0, stat((folder / "old.txt").c_str(), &before));
        ChildSetup setup;
        setup.env = env;
        ProcessResult r = run({"1280", "65535", "ao/old.txt"}, setup);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(include_text(1280, 65535), read_file(folder / "old.txt"));
        r = run({"1280", "65535", "ao/new.txt"}, setup);
        EXPECT_EQ(flag == FS_APPEND_FL ? 0 : 6, r.status) << r.err;
        struct stat after{};
        ASSERT_EQ(0, stat((folder / "old.txt").c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
        const std::vector<std::string> names =
            flag == FS_APPEND_FL ? std::vector<std::string>{"new.txt", "old.txt"} : std::vector<std::string>{"old.txt"};
        EXPECT_EQ(names, work_entries(folder));
    });
}

// An append-only or immutable file refuses the write as a whole: status 6
// before anything is written, the file as it was, no temporary file; seen
// without statx too.
TEST_F(InPlace, AppendOnlyAndImmutableFilesAreRefused) {
    if (!running_as_root()) GTEST_SKIP() << "only root can set the append-only and immutable attributes";
    for_each_attribute([&](int flag, const std::vector<std::string>& env) {
        const path file = work_ / "log.txt";
        write_file(file, "old");
        if (const int err = set_inode_flag(file, flag, true))
            GTEST_SKIP() << "the file system refuses the attribute: " << std::strerror(err);
        FlagCleared cleared{file, flag};
        ChildSetup setup;
        setup.env = env;
        const ProcessResult r = run({"1280", "65535"}, setup);
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(cause("log.txt", EPERM), r.err);
        EXPECT_EQ("old", read_file(file));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    });
}

// In a user namespace (a rootless container) the run is root in name only:
// root's writable file in a sticky folder cannot be renamed over, so it is
// written in place, status 0. Only root can make root's file.
TEST_F(InPlace, UserNamespaceRootWritesInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "only root can make root's file for the namespace";
    if (!can_run_as_ordinary_user()) return;
    open_to_ordinary_user();
    const std::vector<std::string> probe = as_ordinary_user({"/usr/bin/unshare", "-r", "/bin/true"});
    if (run_process(probe, work_).status != 0) GTEST_SKIP() << "user namespaces are not open to ordinary users here";
    const path sticky = work_ / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    const path file = sticky / "log.txt";
    write_file(file, std::string(5000, 'x'));
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    struct stat before{};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    std::vector<std::string> argv = as_ordinary_user({"/usr/bin/unshare", "-r", reachable_by_ordinary_user(VARNEL_EXE),
                                                      "1280", "65535", "sticky/log.txt"});
    const ProcessResult r = run_process(argv, work_);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(file));
    struct stat after{};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
    EXPECT_EQ(0u, after.st_uid);
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries(sticky));
}

// Where the rename over the old file is refused all the same (renameat fails,
// a shim: EPERM as in a user namespace, EBUSY as for a mount point a kernel
// before 5.8 does not show), the text is copied in place: the file holds the
// tables alone, cut at their end, with the console kept apart when standard
// output is that file; a failed truncate (ftruncate fails, the shim) leaves
// the file old or empty with status 7, never a mix. No temporary remains.
TEST_F(InPlace, RefusedRenameIsWrittenInPlace) {
    const std::string table = include_text(1280, 65535);
    const std::string old(5000, 'x');
    struct Case {
        const char* reason;
        const char* fail;
        ConsoleSetup console;
        int status;
        std::string file;
    };
    const Case cases[] = {
        {"renameat EPERM, console on a pipe", "renameat:1:1", ConsoleSetup::pipe, 0, table},
        {"renameat EBUSY, console > the file", "renameat:1:16", ConsoleSetup::file, 0, table},
        {"renameat EPERM, console >> the file", "renameat:1:1", ConsoleSetup::file_append, 0, table},
        {"the emptying ftruncate fails: the old file stays", "renameat:1:1,ftruncate:1", ConsoleSetup::pipe, 7, old},
        {"the cut at the end fails: the file is emptied", "renameat:1:1,ftruncate:2", ConsoleSetup::pipe, 7, ""},
    };
    const path file = work_ / "log.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        clear_work();
        write_file(file, old);
        struct stat before{};
        ASSERT_EQ(0, stat(file.c_str(), &before));
        ChildSetup setup;
        setup.console = c.console;
        setup.console_file = file;
        setup.env = shim_env(VARNEL_FAIL_SHIM, false);
        setup.env.push_back("VARNEL_TEST_FAIL=" + std::string(c.fail));
        const ProcessResult r = run({"1280", "65535"}, setup);
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_EQ(c.file, read_file(file));
        if (c.console == ConsoleSetup::pipe) {
            EXPECT_EQ(c.status == 0 ? kBanner + std::string(kDone) : cannot("write", "log.txt"), r.out);
        }
        struct stat after{};
        ASSERT_EQ(0, stat(file.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
    // The temporary file that cannot be removed after the copy (unlinkat
    // fails, the shim) is named on standard error; the file holds the tables.
    clear_work();
    write_file(file, old);
    ChildSetup setup;
    setup.env = shim_env(VARNEL_FAIL_SHIM, false);
    setup.env.push_back("VARNEL_TEST_FAIL=renameat:1:1,unlinkat:1");
    const ProcessResult r = run({"1280", "65535"}, setup);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("varnel: log.txt: temporary file not removed: " + std::string(std::strerror(EBUSY)) + "\n", r.err);
    EXPECT_EQ(table, read_file(file));
    EXPECT_EQ(1u, temporaries(work_, "log.txt").size());
}

// ---------------------------------------------------------------------------
// Signals while the run owns a file.

class Signals : public ToolRun {};

// Every signal whose default action ends the process, sent while the run holds
// its complete temporary file (a shim stalls its fsync), removes that file and
// ends the run by the signal; the old file keeps its text.
TEST_F(Signals, SignalDuringTheRunKeepsTheOldFile) {
    // No core file of SIGQUIT or SIGSYS in the work folder.
    const rlimit no_core{0, 0};
    rlimit saved_core{};
    ASSERT_EQ(0, getrlimit(RLIMIT_CORE, &saved_core));
    ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &no_core));
    const std::string old = "old text\n";
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP, SIGRTMIN, SIGRTMAX};
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int sig : signals) {
        SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
        clear_work();
        write_file(work_ / "log.txt", old);
        Child child = start_stalled({"1280", "65535"});
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(1u, temporaries(work_, "log.txt").size());
        EXPECT_EQ(old, read_file(work_ / "log.txt"));
        kill(child.pid, sig);
        const ProcessResult r = finish_process(child);
        EXPECT_EQ(sig, r.signal);
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
        EXPECT_EQ(old, read_file(work_ / "log.txt"));
    }
    setrlimit(RLIMIT_CORE, &saved_core);
}

// Whether signal sig is in the mask of process pid that the field of
// /proc/PID/status names ("SigCgt:", "SigBlk:", ...), a hexadecimal mask of
// signals 1 to 64.
bool in_mask(int pid, const std::string& field, int sig) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\n" + field);
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 1 + field.size(), nullptr, 16);
    return (mask >> (sig - 1) & 1) != 0;
}

// Whether process pid catches signal sig.
bool catches(int pid, int sig) { return in_mask(pid, "SigCgt:", sig); }

// Whether signal sig waits to be taken by process pid: pending for its main
// thread (SigPnd) or for the whole process (ShdPnd, where kill puts it).
bool pending(int pid, int sig) { return in_mask(pid, "SigPnd:", sig) || in_mask(pid, "ShdPnd:", sig); }

// Signals whose default action does not end the process, sent while the run
// holds its complete temporary file, change nothing: the run goes on and
// replaces the file. The run does not catch those that stop it (Ctrl+Z, a
// background read or write on the terminal), so they only stop it, its
// temporary file kept, as the kernel stops it (or discards them, where the
// process group has no terminal to return to).
TEST_F(Signals, SignalsThatDoNotEndTheRunChangeNothing) {
    for (const int sig : {SIGWINCH, SIGCHLD, SIGURG, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
        clear_work();
        write_file(work_ / "log.txt", "old");
        Child child = start_stalled({"1280", "65535"});
        ASSERT_GT(child.pid, 0);
        EXPECT_TRUE(catches(child.pid, SIGINT)) << "the guard is in place";
        EXPECT_FALSE(catches(child.pid, sig));
        const bool blocked = in_mask(child.pid, "SigBlk:", sig);
        EXPECT_FALSE(blocked) << "the stalled run can take the signal";
        kill(child.pid, sig);
        // SIGCONT before the run has taken a stop signal would discard it
        // unseen: wait until it is no longer pending (the kernel drops one the
        // run ignores as it is sent; a stop signal is taken when the run next
        // wakes, and it stops or the kernel discards it), or the run has ended.
        while (!blocked && pending(child.pid, sig) && running(child.pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(pending(child.pid, sig)) << "the run took the signal";
        kill(child.pid, SIGCONT);
        fs::remove(mark_);
        const ProcessResult r = finish_process(child);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    }
}

// ---------------------------------------------------------------------------
// Runs writing one path at the same time.

class Concurrency : public ToolRun {};

// 50 runs with different db0 writing one path at the same time, every fifth of
// them failing at a size limit, end with the path holding one complete text of
// a run that succeeded, and no temporary file; each run's status tells the truth.
TEST_F(Concurrency, ParallelRunsLeaveOneCompleteFile) {
    write_file(work_ / "log.txt", "old");
    constexpr int kRuns = 50;
    std::vector<varnel_test::Child> children;
    for (int i = 0; i < kRuns; ++i) {
        ChildSetup setup;
        if (i % 5 == 4) setup.file_size_limit = 1000;
        children.push_back(start_process(
            command({std::to_string(1280 + 1000 * i), "65535", "log.txt"}), work_, setup));
    }
    std::vector<std::string> complete;
    for (int i = 0; i < kRuns; ++i) {
        const ProcessResult r = finish_process(children[static_cast<std::size_t>(i)]);
        EXPECT_EQ(i % 5 == 4 ? 7 : 0, r.status) << "run " << i;
        if (i % 5 != 4) complete.push_back(include_text(1280 + 1000 * i, 65535));
    }
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
    const std::string text = read_file(work_ / "log.txt");
    EXPECT_NE(complete.end(), std::find(complete.begin(), complete.end(), text)) << text;
}

// Many runs with different db0 writing one path at the same time while a reader
// reads it over and over: every read finds the old text or one run's complete
// text, never an empty, partial or mixed file.
TEST_F(Concurrency, ReaderSeesOnlyCompleteFiles) {
    const std::string old = "old";
    write_file(work_ / "log.txt", old);
    constexpr int kRuns = 1000;
    std::vector<std::string> texts{old};
    for (int i = 0; i < kRuns; ++i) texts.push_back(include_text(1280 + 64 * i, 65535));
    std::sort(texts.begin(), texts.end());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::string bad_example;
    auto read_until_done = [&] {
        while (!done) {
            const std::string text = read_file(work_ / "log.txt");
            ++reads;
            if (!std::binary_search(texts.begin(), texts.end(), text)) {
                if (bad++ == 0) bad_example = text.substr(0, 60) + " (" + std::to_string(text.size()) + " bytes)";
            }
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(read_until_done);
    // Up to 100 runs at a time, each new one started as the oldest ends.
    std::deque<varnel_test::Child> children;
    int failed = 0;
    for (int i = 0; i < kRuns; ++i) {
        if (children.size() == 100) {
            failed += finish_process(children.front()).status != 0;
            children.pop_front();
        }
        children.push_back(start_process(command({std::to_string(1280 + 64 * i), "65535"}), work_, {}));
    }
    for (varnel_test::Child& child : children) failed += finish_process(child).status != 0;
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, failed);
    EXPECT_EQ(0, bad.load()) << "of " << reads.load() << " reads, first: " << bad_example;
    EXPECT_EQ(std::vector<std::string>{"log.txt"}, work_entries());
}



// ---------------------------------------------------------------------------
// Failures on the way: each status tells the truth about the file.

class FailurePaths : public ToolRun {
protected:
    // How the run writes: a new file, an old file replaced, an old file in place
    // (as an ordinary user, in a folder that refuses new files).
    enum class Way { new_file, replace, in_place };

    // The folder and the old file (if any) for way; returns the path argument.
    std::string prepare(Way way) {
        clear_work();
        if (way != Way::in_place) {
            if (way == Way::replace) write_file(work_ / "log.txt", kOld);
            return "log.txt";
        }
        const path folder = work_ / "ro";
        fs::create_directory(folder);
        write_file(folder / "log.txt", kOld);
        EXPECT_EQ(0, chown((folder / "log.txt").c_str(), ordinary_uid(), ordinary_gid()));
        EXPECT_EQ(0, chmod(folder.c_str(), running_as_root() ? 0755 : 0555));
        return "ro/log.txt";
    }

    // What a status may leave: 0 the whole tables, 6 nothing touched, 7 the old
    // file (a replace) or an empty one (in place); never a temporary file.
    void expect_true_state(Way way, const ProcessResult& r) {
        const path file = way == Way::in_place ? work_ / "ro" / "log.txt" : work_ / "log.txt";
        const path folder = file.parent_path();
        EXPECT_EQ(0, r.signal);
        EXPECT_TRUE(r.status == 0 || r.status == 6 || r.status == 7) << r.status << " " << r.err;
        EXPECT_TRUE(temporaries(folder, "log.txt").empty());
        const std::string old = way == Way::new_file ? "(none)" : kOld;
        const std::string now = fs::exists(file) ? read_file(file) : "(none)";
        if (r.status == 0) {
            EXPECT_EQ(include_text(1280, 65535), now);
        } else if (r.status == 6 || way != Way::in_place) {
            EXPECT_EQ(old, now) << "status " << r.status << " " << r.err;
        } else {
            EXPECT_EQ("", now) << "status 7 in place leaves the file empty";
        }
    }

    std::string run_description(Way way) const {
        return way == Way::new_file ? "new file" : way == Way::replace ? "replace" : "in place";
    }

    const std::string kOld = std::string(5000, 'x');
};

// Few descriptors (the shell's `ulimit -n`), with and without a write that
// fails at a size limit: whatever the limit, the status says what became of
// the file (a failing dup of the file written in place used to leave 1,024
// bytes of the table with status 7).
TEST_F(FailurePaths, FewDescriptors) {
    for (const Way way : {Way::new_file, Way::replace, Way::in_place}) {
        for (const rlim_t size_limit : {rlim_t{0}, rlim_t{1000}}) {
            bool some_failed = false;
            for (int descriptors = 3; descriptors <= 9; ++descriptors) {
                SCOPED_TRACE(run_description(way) + ", ulimit -n " + std::to_string(descriptors) + ", size limit " +
                             std::to_string(size_limit));
                const std::string target = prepare(way);
                WritableAgain again{work_ / "ro"};
                ChildSetup setup;
                setup.file_size_limit = size_limit;
                const ProcessResult r = run_after("ulimit -n " + std::to_string(descriptors),
                                                  {"1280", "65535", target}, setup, way == Way::in_place);
                // Below a few descriptors the loader cannot start the tool at all.
                if (r.status == 127 && r.err.find("loading shared libraries") != std::string::npos) continue;
                expect_true_state(way, r);
                some_failed |= r.status == 6;
            }
            EXPECT_TRUE(some_failed) << "the smallest limits make the run fail";
        }
    }
}

// Each of the calls a run makes to describe, duplicate and stream its file
// fails once in turn (a shim): the run fails or succeeds, and the file is in
// the state its status names.
TEST_F(FailurePaths, FailingCalls) {
    const path mark = root_ / "marks" / "failed";
    for (const char* call : {"fstat", "dup", "fdopen"}) {
        bool reached = false; // the failed call made some run fail
        for (const Way way : {Way::new_file, Way::replace, Way::in_place}) {
            for (const rlim_t size_limit : {rlim_t{0}, rlim_t{1000}}) {
                for (int n = 1; n <= 8; ++n) {
                    SCOPED_TRACE(std::string(call) + " call " + std::to_string(n) + ", " + run_description(way) +
                                 ", size limit " + std::to_string(size_limit));
                    const std::string target = prepare(way);
                    WritableAgain again{work_ / "ro"};
                    fs::remove(mark);
                    ChildSetup setup;
                    setup.file_size_limit = size_limit;
                    const bool as_ordinary = way == Way::in_place;
                    setup.env = shim_env(VARNEL_FAIL_SHIM, as_ordinary);
                    setup.env.push_back("VARNEL_TEST_FAIL=" + std::string(call) + ":" + std::to_string(n));
                    setup.env.push_back("VARNEL_TEST_FAIL_MARK=" + mark.string());
                    const ProcessResult r = as_ordinary ? run_as_ordinary_user({"1280", "65535", target}, setup)
                                                        : run({"1280", "65535", target}, setup);
                    expect_true_state(way, r);
                    reached |= fs::exists(mark) && r.status != 0;
                }
            }
        }
        EXPECT_TRUE(reached) << call << " never failed a run";
    }
}

} // namespace
