// SPDX-License-Identifier: MIT
// How the built varnel writes its file, run as a user runs it, grouped by
// subject: a file replaced, links followed, a file written in place, signals,
// runs at the same time, and failures on the way.
#include "support/tool_run.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    Child busy = start_process({(work_ / "busy").string(), "5"}, work_, {});
    // Wait until the copy runs: then writing it fails with ETXTBSY.
    for (int i = 0; i < 200; ++i) {
        const int fd = open((work_ / "busy").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) break;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ProcessResult r = run({"1280", "65535", "busy"});
    kill(busy.pid, SIGTERM);
    finish_process(busy);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "busy"));
}

// A write that fails (file size limit below the file's 2074 bytes, SIGXFSZ left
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
    const Case cases[] = {
        {{"1280", "65535"}, "log.txt", 1000, false},
        {{"1280", "65535"}, "log.txt", 1000, true},
        {{"1280", "65535", "part.inc"}, "part.inc", 2073, false},
        {{"1280", "65535", "part.inc"}, "part.inc", 2073, true},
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
    const ProcessResult ok = run({"1280", "65535"}, 2074);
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
        EXPECT_EQ(name.substr(0, std::min<std::size_t>(length, 247)), temporary.substr(1, std::min<std::size_t>(length, 247)));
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

// @@Replacing@@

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

// @@Links@@

// ---------------------------------------------------------------------------
// What cannot be renamed over, written where it is.

class InPlace : public ToolRun {};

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
    // waits until the first is done, then its text alone is the file.
    {
        old_file_in_folder();
        refuse_new_files();
        WritableAgain again{folder};
        Child first = start_stalled({"1280", "65535", "ro/log.txt"}, true);
        Child second =
            start_process(as_ordinary_user(command({"--format=c", "1280", "65535",
                                                                              "ro/log.txt"})),
                                       work_, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

// @@InPlace@@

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

// @@Signals@@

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



// @@Concurrency@@

} // namespace
