// SPDX-License-Identifier: MIT
// Helpers the tests share on POSIX systems: temporary folders, files and child
// processes (from the harness in sim/, which the benchmarks use too), users and
// devices; with them the include file as text (include_text.hpp).
#ifndef VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP
#define VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP

#include "host_process.hpp"
#include "include_text.hpp"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel_test {

namespace fs = std::filesystem;
using varnel_sim::Child;
using varnel_sim::ChildSetup;
using varnel_sim::ConsoleSetup;
using varnel_sim::finish_process;
using varnel_sim::ProcessResult;
using varnel_sim::start_process;
using varnel_sim::read_file;
using varnel_sim::run_process;
using varnel_sim::running;
using varnel_sim::TempDir;
using varnel_sim::write_file;

// A program the tests run, as CMake found it (its Debian package is in
// scripts/tool-packages).
struct Tool {
    const char* path; // empty when CMake did not find it
    const char* name;
};

// Whether the tool was found; fails the test with its Debian package when not.
bool present(const Tool& tool);

// Whether the tests run as root, who may write any file and make device nodes.
bool running_as_root();

// The user that runs the tool where a test needs an ordinary user's
// permissions: the test's own user, or nobody (65534) when the tests run as root.
uid_t ordinary_uid();
gid_t ordinary_gid();

// argv run as that ordinary user: as it is, or through setpriv (util-linux)
// when the tests run as root, with argv[0] replaced by a copy that user can
// reach (see reachable_by_ordinary_user).
std::vector<std::string> as_ordinary_user(const std::vector<std::string>& argv);

// file itself when the tests run as an ordinary user; as root, a copy of it in
// a folder every user may search, made once per file and process: the build
// folder may lie below one that only root may enter (a home folder, a
// temporary folder of mode 0700), where the ordinary user could not run it.
std::string reachable_by_ordinary_user(const std::string& file);

// A character device that refuses every write with ENOSPC: /dev/full when it is
// one, otherwise (as root) a node like it made in scratch, never in /dev.
// Returns "" with why in *reason when neither is possible.
std::string full_device(const fs::path& scratch, std::string* reason);

} // namespace varnel_test

#endif
