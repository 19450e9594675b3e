// SPDX-License-Identifier: MIT
// Test helpers of POSIX systems: users, permissions and device nodes.
#ifndef VARNEL_TESTS_SUPPORT_POSIX_SUPPORT_HPP
#define VARNEL_TESTS_SUPPORT_POSIX_SUPPORT_HPP

#include "test_support.hpp"

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnel_test {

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
