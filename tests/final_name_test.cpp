// SPDX-License-Identifier: MIT
// The final name of a path, resolved in the test's own process: how many
// links are followed, the protected-links rule, what is left open.
#include "final_name.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using namespace varnel_test;

// The rule, case by case: only a sticky folder that every user may write holds
// links that are not followed, and there only links of others.
TEST(FinalName, ProtectedLinksRule) {
    const uid_t me = 1000, owner = 2000, other = 3000;
    struct Case {
        const char* reason;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {"sticky, world-writable, another user's link", 01777, owner, other, false},
        {"sticky, world-writable, the follower's own link", 01777, owner, me, true},
        {"sticky, world-writable, the folder owner's link", 01777, owner, owner, true},
        {"sticky, world-writable, folder owned by the follower, another's link", 01777, me, other, false},
        {"sticky but only group-writable", 01775, owner, other, true},
        {"world-writable but not sticky", 0777, owner, other, true},
        {"sticky, world-writable only (no group)", 01703, owner, other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        struct stat folder {}, link {};
        folder.st_mode = S_IFDIR | c.folder_mode;
        folder.st_uid = c.folder_owner;
        link.st_mode = S_IFLNK | 0777;
        link.st_uid = c.link_owner;
        EXPECT_EQ(c.followed, varnel::link_may_be_followed(folder, link, me));
    }
}

class FinalNameIn : public ::testing::Test {
protected:
    // A chain of n links in the folder: l1 -> l2 -> ... -> ln -> target.
    void make_chain(int n) {
        for (int i = 1; i <= n; ++i) {
            const std::string next = i == n ? "target" : "l" + std::to_string(i + 1);
            fs::create_symlink(next, dir_.path() / ("l" + std::to_string(i)));
        }
    }
    std::string in(const std::string& name) const { return (dir_.path() / name).string(); }
    TempDir dir_;
};

// The most links the kernel follows is followed, one more is refused; the
// target need not exist (a new file at a dangling link's end).
TEST_F(FinalNameIn, ChainOfTheMostLinksAllowed) {
    write_file(dir_.path() / "target", "x");
    make_chain(varnel::kMaxLinks + 1);
    varnel::FinalName name;
    // l2 starts a chain of exactly kMaxLinks links, l1 one of kMaxLinks + 1.
    ASSERT_EQ(0, varnel::resolve_final_name(name, in("l2").c_str()));
    EXPECT_EQ(varnel::kMaxLinks, name.links);
    EXPECT_TRUE(name.exists);
    EXPECT_STREQ("target", name.name);
    EXPECT_GE(name.folder, 0);
    EXPECT_EQ(ELOOP, varnel::resolve_final_name(name, in("l1").c_str()));
    EXPECT_EQ(-1, name.folder) << "nothing held after a failure";

    fs::remove(dir_.path() / "target");
    ASSERT_EQ(0, varnel::resolve_final_name(name, in("l2").c_str()));
    EXPECT_FALSE(name.exists);
    EXPECT_STREQ("target", name.name);
    varnel::release_final_name(name);
    EXPECT_EQ(-1, name.folder);
}

// Links on the way to the last folder count toward the most links followed,
// as the kernel counts them.
TEST_F(FinalNameIn, LinksOfTheFoldersOnTheWayCount) {
    fs::create_directory(dir_.path() / "sub");
    fs::create_symlink("sub", dir_.path() / "via");
    write_file(dir_.path() / "sub" / "target", "x");
    for (int i = 1; i <= varnel::kMaxLinks; ++i) {
        const std::string next = i == varnel::kMaxLinks ? "target" : "l" + std::to_string(i + 1);
        fs::create_symlink(next, dir_.path() / "sub" / ("l" + std::to_string(i)));
    }
    varnel::FinalName name;
    // 39 links at the end and one on the way: followed, as by the kernel.
    ASSERT_EQ(0, varnel::resolve_final_name(name, in("via/l2").c_str()));
    EXPECT_TRUE(name.exists);
    struct stat st {};
    EXPECT_EQ(0, stat(in("via/l2").c_str(), &st));
    // 40 at the end and one on the way: one too many for both.
    EXPECT_EQ(ELOOP, varnel::resolve_final_name(name, in("via/l1").c_str()));
    EXPECT_NE(0, stat(in("via/l1").c_str(), &st));
    EXPECT_EQ(ELOOP, errno);
    varnel::release_final_name(name);
}

// A link to a folder counts as the last of the most links followed: 39 links
// at the end whose last target passes a link to a folder make 40, followed as
// by the kernel; one more link at the start is one too many for both.
TEST_F(FinalNameIn, FolderLinkAsTheLastAllowed) {
    fs::create_directory(dir_.path() / "sub");
    fs::create_symlink("sub", dir_.path() / "via");
    write_file(dir_.path() / "sub" / "target", "x");
    for (int i = 1; i < varnel::kMaxLinks; ++i) {
        const std::string next = i == varnel::kMaxLinks - 1 ? "via/target" : "l" + std::to_string(i + 1);
        fs::create_symlink(next, dir_.path() / ("l" + std::to_string(i)));
    }
    fs::create_symlink("l1", dir_.path() / "l0");
    varnel::FinalName name;
    struct stat st {};
    ASSERT_EQ(0, stat(in("l1").c_str(), &st)) << "the kernel follows 40";
    EXPECT_EQ(0, varnel::resolve_final_name(name, in("l1").c_str()));
    EXPECT_TRUE(name.exists);
    EXPECT_STREQ("target", name.name);
    EXPECT_NE(0, stat(in("l0").c_str(), &st));
    EXPECT_EQ(ELOOP, varnel::resolve_final_name(name, in("l0").c_str()));
    varnel::release_final_name(name);
}

// A link's relative target is read from the link's own folder, an empty one
// names nothing, and a link into a missing folder holds no folder.
TEST_F(FinalNameIn, TargetsAreReadFromTheLinksFolder) {
    fs::create_directory(dir_.path() / "sub");
    write_file(dir_.path() / "sub" / "file", "x");
    fs::create_symlink("file", dir_.path() / "sub" / "link");
    fs::create_symlink("sub/link", dir_.path() / "top");
    fs::create_symlink("missing/file", dir_.path() / "into_missing");
    fs::create_symlink("sub/", dir_.path() / "to_folder_slash");
    varnel::FinalName name;
    ASSERT_EQ(0, varnel::resolve_final_name(name, in("top").c_str()));
    EXPECT_EQ(2, name.links);
    EXPECT_STREQ("file", name.name);
    struct stat folder {}, sub {};
    ASSERT_EQ(0, fstat(name.folder, &folder));
    ASSERT_EQ(0, stat((dir_.path() / "sub").c_str(), &sub));
    EXPECT_EQ(sub.st_ino, folder.st_ino);
    EXPECT_FALSE(name.through_proc);
    EXPECT_EQ(ENOENT, varnel::resolve_final_name(name, in("into_missing").c_str()));
    EXPECT_EQ(-1, name.folder);
    EXPECT_EQ(EISDIR, varnel::resolve_final_name(name, in("to_folder_slash").c_str()));
    varnel::release_final_name(name);
}

// A link under /proc at the end is marked and kept for the kernel's open: its
// text is no path to the file. One on the way is followed by the kernel, so
// /proc/self/fd/N/name leads into descriptor N's folder, whatever its path.
TEST_F(FinalNameIn, LinksUnderProcAreMarked) {
    const int fd = open(in("file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    varnel::FinalName name;
    ASSERT_EQ(0, varnel::resolve_final_name(name, path.c_str()));
    EXPECT_TRUE(name.through_proc);
    EXPECT_EQ(1, name.links);
    EXPECT_GE(name.kernel_folder, 0);
    EXPECT_EQ(std::to_string(fd), name.kernel_name);
    close(fd);

    fs::create_directory(dir_.path() / "sub");
    const int folder = open(in("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    fs::rename(dir_.path() / "sub", dir_.path() / "moved");
    fs::create_directory(dir_.path() / "sub");
    ASSERT_EQ(0, varnel::resolve_final_name(name, ("/proc/self/fd/" + std::to_string(folder) + "/new").c_str()));
    EXPECT_FALSE(name.through_proc);
    EXPECT_EQ(-1, name.kernel_folder);
    struct stat held {}, moved {};
    ASSERT_EQ(0, fstat(name.folder, &held));
    ASSERT_EQ(0, stat(in("moved").c_str(), &moved));
    EXPECT_EQ(moved.st_ino, held.st_ino);
    varnel::release_final_name(name);
    EXPECT_EQ(-1, name.folder);
    close(folder);
}

// A link another user planted in a sticky folder that every user may write is
// refused, whether it leads anywhere or not; only root can plant it.
TEST_F(FinalNameIn, PlantedLinkIsRefused) {
    if (!running_as_root()) GTEST_SKIP() << "only root can give a link to another user";
    const fs::path sticky = dir_.path() / "s";
    fs::create_directory(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    write_file(dir_.path() / "victim", "x");
    fs::create_symlink("../victim", sticky / "planted");
    fs::create_symlink("../nowhere", sticky / "dangling");
    ASSERT_EQ(0, lchown((sticky / "planted").c_str(), ordinary_uid(), ordinary_gid()));
    ASSERT_EQ(0, lchown((sticky / "dangling").c_str(), ordinary_uid(), ordinary_gid()));
    fs::create_directory(dir_.path() / "etc");
    fs::create_symlink("../etc", sticky / "folder");
    ASSERT_EQ(0, lchown((sticky / "folder").c_str(), ordinary_uid(), ordinary_gid()));
    varnel::FinalName name;
    EXPECT_EQ(EACCES, varnel::resolve_final_name(name, (sticky / "planted").c_str()));
    EXPECT_EQ(EACCES, varnel::resolve_final_name(name, (sticky / "dangling").c_str()));
    EXPECT_EQ(EACCES, varnel::resolve_final_name(name, (sticky / "folder" / "file").c_str()));
    EXPECT_EQ(-1, name.folder);
    // The folder's owner's link is followed.
    ASSERT_EQ(0, chown(sticky.c_str(), ordinary_uid(), ordinary_gid()));
    EXPECT_EQ(0, varnel::resolve_final_name(name, (sticky / "planted").c_str()));
    EXPECT_TRUE(name.exists);
    varnel::release_final_name(name);
}

} // namespace
