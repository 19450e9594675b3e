// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace varnel_test {

// The effective user counts, since permission checks go by it and not by the real one.
bool running_as_root() { return geteuid() == 0; }

uid_t ordinary_uid() { return running_as_root() ? 65534 : geteuid(); }
gid_t ordinary_gid() { return running_as_root() ? 65534 : getegid(); }

bool present(const Tool& tool) {
    if (tool.path[0] != '\0') return true;
    // ADD_FAILURE does not end the test, so the caller must stop by itself on false.
    ADD_FAILURE() << varnel_sim::missing_tool(tool.name);
    return false;
}

std::string reachable_by_ordinary_user(const std::string& file) {
    if (!running_as_root()) return file;
    // Static, so the folder and the copies in it outlast the single test and returned paths stay
    // usable by later ones.
    static TempDir folder;
    static std::map<std::string, std::string> copies;
    const auto known = copies.find(file);
    if (known != copies.end()) return known->second;
    namespace fs = std::filesystem;
    fs::permissions(folder.path(), fs::perms(0755));
    // The count in front keeps equal file names from different folders apart: /a/tool becomes
    // 0-tool and /b/tool then 1-tool. The map gets its entry after the copy is complete, so a
    // throw on the way leaves no path to a missing file.
    const fs::path copy = folder.path() / (std::to_string(copies.size()) + "-" + fs::path(file).filename().string());
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    copies[file] = copy.string();
    return copy.string();
}

std::vector<std::string> as_ordinary_user(const std::vector<std::string>& argv) {
    if (!running_as_root()) return argv;
    std::vector<std::string> wrapped{VARNEL_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    // Five setpriv words come first, so index 5 is the original argv[0]. An empty argv makes at(0)
    // throw.
    wrapped[5] = reachable_by_ordinary_user(argv.at(0));
    return wrapped;
}

std::string full_device(const fs::path& scratch, std::string* reason) {
    struct stat st{};
    // Type and device number are both compared, because a plain file or another device at that
    // path would accept writes.
    if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) return "/dev/full";
    const fs::path node = scratch / "full";
    if (running_as_root() && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return node.string();
    *reason = "/dev/full is not the full device and no node like it can be made here (" +
              std::string(std::strerror(errno)) + ")";
    return "";
}

} // namespace varnel_test
