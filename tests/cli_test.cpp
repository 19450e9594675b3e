// The built varnel run as a user runs it, each time in a fresh empty folder:
// arguments, exit status, console text and what happened to the output file.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using varnel_test::fs::path;
using varnel_test::include_text;
using varnel_test::read_file;
using varnel_test::write_file;
namespace fs = varnel_test::fs;

const char kBanner[] =
    "y=10*log10(x/xmax) function lookup generator by Orvelka,\n"
    "version 1.00, 2012-03-29, orvelka@example.com.\n";
const char kUsage[] = "usage: varnel.exe db0 dbmax [path]\n\n";
const char kDone[] = "Done ...\n\n";
const char kCount[] = "Error - bad parameter count!\n";
const char kDb0[] = "Error - invalid \"db0\" parameter value!\n";
const char kDbmax[] = "Error - invalid \"dbmax\" parameter value!\n";

// A fresh folder for one run; the console is captured through pipes, which a
// file size limit does not touch.
class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tmp_.path();
        work_ = root_ / "work";
        fs::create_directory(work_);
    }

    varnel_test::ProcessResult run(const std::vector<std::string>& args, rlim_t file_size_limit = 0) {
        std::vector<std::string> argv{VARNEL_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return varnel_test::run_process(argv, work_, file_size_limit);
    }

    // Names of everything in the work folder, sorted.
    std::vector<std::string> work_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    varnel_test::TempDir tmp_;
    path root_, work_;
};

std::string failure_text(const std::string& message) { return kBanner + std::string(kUsage) + message; }

// What a run leaves in the work folder.
enum class FileEffect {
    none,     // the folder stays empty
    written,  // exactly one file, `file`, holding the tables for db0/dbmax
};

struct Row {
    const char* reason;
    std::vector<std::string> args;
    int status;
    std::string console;
    FileEffect effect;
    const char* file = "";
    std::int32_t db0 = 0, dbmax = 0;
};

TEST_F(CliRun, Grid) {
    const std::string fail_count = failure_text(kCount), fail_db0 = failure_text(kDb0),
                      fail_dbmax = failure_text(kDbmax), done = kBanner + std::string(kDone);
    const FileEffect none = FileEffect::none, written = FileEffect::written;
    const Row rows[] = {
        {"no arguments", {}, 1, fail_count, none},
        {"one argument", {"1280"}, 1, fail_count, none},
        {"db0 a word", {"abc", "1280"}, 2, fail_db0, none},
        {"db0 a word, dbmax a word too", {"abc", "xyz"}, 2, fail_db0, none},
        {"db0 empty", {"", "1280"}, 2, fail_db0, none},
        {"db0 blanks", {"   ", "1280"}, 2, fail_db0, none},
        {"db0 lone sign", {"-", "1280"}, 2, fail_db0, none},
        {"db0 below", {"1279", "65535"}, 3, fail_db0, none},
        {"db0 above", {"65536", "65535"}, 3, fail_db0, none},
        {"db0 negative", {"-1280", "65535"}, 3, fail_db0, none},
        {"db0 hex reads as 0", {"0x500", "65535"}, 3, fail_db0, none},
        {"db0 2^32+1280 does not wrap", {"4294968576", "65535"}, 3, fail_db0, none},
        {"db0 -2^32+1280 does not wrap", {"-4294966016", "65535"}, 3, fail_db0, none},
        {"db0 out of range, dbmax a word", {"1", "abc"}, 3, fail_db0, none},
        {"dbmax a word", {"1280", "abc"}, 4, fail_dbmax, none},
        {"dbmax empty", {"1280", ""}, 4, fail_dbmax, none},
        {"dbmax below", {"1280", "1279"}, 5, fail_dbmax, none},
        {"dbmax above", {"1280", "65536"}, 5, fail_dbmax, none},
        {"dbmax negative", {"1280", "-1280"}, 5, fail_dbmax, none},
        {"dbmax 2^32+1280 does not wrap", {"1280", "4294968576"}, 5, fail_dbmax, none},
        {"path in a missing folder", {"1280", "65535", "missing/out.inc"}, 6,
         failure_text("Error - can't create \"missing/out.inc\" file!\n"), none},
        {"empty path", {"1280", "65535", ""}, 6, failure_text("Error - can't create \"\" file!\n"), none},
        {"path is a folder", {"1280", "65535", "."}, 6, failure_text("Error - can't create \".\" file!\n"),
         none},
        {"default path", {"1280", "65535"}, 0, done, written, "log.txt", 1280, 65535},
        {"no order between db0 and dbmax", {"65535", "1280"}, 0, done, written, "log.txt", 65535, 1280},
        {"trailing text and blanks", {"1280xyz", " 1280"}, 0, done, written, "log.txt", 1280, 1280},
        {"fraction and plus sign", {"1280.9", "+65535"}, 0, done, written, "log.txt", 1280, 65535},
        {"named path", {"2000", "3000", "out.inc"}, 0, done, written, "out.inc", 2000, 3000},
        {"arguments after the path ignored", {"2000", "3000", "out.inc", "x.inc", "-v"}, 0, done, written,
         "out.inc", 2000, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
        const varnel_test::ProcessResult r = run(row.args);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ(row.console, r.out);
        EXPECT_EQ("", r.err);
        if (row.effect == FileEffect::none) {
            EXPECT_TRUE(work_entries().empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{row.file}, work_entries());
            EXPECT_EQ(include_text(row.db0, row.dbmax), read_file(work_ / row.file));
        }
    }
}

// An existing log.txt is replaced by a good run and left alone by a failed one.
TEST_F(CliRun, ExistingFile) {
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
        const varnel_test::ProcessResult r = run(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.replaced ? include_text(1280, 65535) : old, read_file(work_ / "log.txt"));
    }
}

// A write that fails (file size limit below the file's 2074 bytes) is reported
// with status 7, "Done" is not printed, and no partial file remains.
TEST_F(CliRun, FailedWriteIsReportedAndCleanedUp) {
    struct Case {
        std::vector<std::string> args;
        const char* path;
        rlim_t limit;
    };
    const Case cases[] = {
        {{"1280", "65535"}, "log.txt", 1000},
        {{"1280", "65535", "part.inc"}, "part.inc", 2073},
        {{"65535", "65535", "part.inc"}, "part.inc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
        const varnel_test::ProcessResult r = run(c.args, c.limit);
        EXPECT_EQ(7, r.status);
        EXPECT_EQ(failure_text("Error - can't write \"" + std::string(c.path) + "\" file!\n"), r.out);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(work_entries().empty());
    }
    // The same limit just above the file's size lets the run succeed.
    const varnel_test::ProcessResult ok = run({"1280", "65535"}, 2074);
    EXPECT_EQ(0, ok.status);
    EXPECT_EQ(include_text(1280, 65535), read_file(work_ / "log.txt"));
}

// A device that refuses writes gives status 7 and is never removed. /dev/full is
// missing on some machines; there the case is skipped, and nothing is created in /dev.
TEST_F(CliRun, FullDeviceSurvives) {
    struct stat st{};
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "/dev/full is not a character device here";
    const varnel_test::ProcessResult r = run({"1280", "65535", "/dev/full"});
    EXPECT_EQ(7, r.status);
    EXPECT_EQ(failure_text("Error - can't write \"/dev/full\" file!\n"), r.out);
    struct stat after{};
    ASSERT_EQ(0, stat("/dev/full", &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(st.st_rdev, after.st_rdev);
}

// A symbolic link at the path is not removed after a failed write.
TEST_F(CliRun, FailedWriteKeepsASymlink) {
    write_file(root_ / "target.inc", "old");
    fs::create_symlink(root_ / "target.inc", work_ / "link.inc");
    const varnel_test::ProcessResult r = run({"1280", "65535", "link.inc"}, 1000);
    EXPECT_EQ(7, r.status);
    EXPECT_TRUE(fs::is_symlink(work_ / "link.inc"));
}

} // namespace
