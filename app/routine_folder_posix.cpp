// SPDX-License-Identifier: MIT
// The routine folder on POSIX systems, from the running tool's own path as the
// kernel gives it in /proc/self/exe.
#include "routine_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// The folder the build installs the routine files into, and the same folder
// relative to the one it installs the tool into (../share/varnel for the
// usual layout), both set by the build.
#ifndef VARNEL_ROUTINE_DIR
#define VARNEL_ROUTINE_DIR "/usr/local/share/varnel"
#endif
#ifndef VARNEL_ROUTINE_DIR_FROM_BIN
#define VARNEL_ROUTINE_DIR_FROM_BIN "../share/varnel"
#endif

namespace varnel {

namespace {

// The build tree lays the routine files out in share/varnel beside the tool.
const char kBuildTreeFolder[] = "share/varnel";

// Writes into buffer the folder relative, from the folder whose path is the
// first length bytes of dir (no slash at the end; length 0 for the root):
// each leading ../ of relative takes the last name off dir. Returns false when
// the result does not fit or dir runs out of names.
bool join_folder(char* buffer, std::size_t size, const char* dir, std::size_t length, const char* relative) {
    while (std::strncmp(relative, "../", 3) == 0) {
        if (length == 0) return false;
        while (length > 0 && dir[length - 1] != '/') --length;
        if (length > 0) --length; // the slash before the name taken off
        relative += 3;
    }
    const std::size_t tail = std::strlen(relative);
    if (length + 1 + tail + 1 > size) return false;
    std::memmove(buffer, dir, length);
    buffer[length] = '/';
    std::memcpy(buffer + length + 1, relative, tail + 1);
    return true;
}

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The installed layout first (the tool in bin, the routine files in
// share/varnel beside it, wherever the prefix now lies), then the build
// tree's (share/varnel beside the tool); where neither folder is there, or the
// tool's path cannot be read, the folder the build installs into.
const char* routine_folder(char* buffer, std::size_t size) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0 && exe[0] == '/') {
        exe[n] = '\0';
        const std::size_t dir_length = static_cast<std::size_t>(std::strrchr(exe, '/') - exe);
        const char* const layouts[] = {VARNEL_ROUTINE_DIR_FROM_BIN, kBuildTreeFolder};
        for (const char* relative : layouts) {
            if (join_folder(buffer, size, exe, dir_length, relative) && is_folder(buffer)) return buffer;
        }
    }
    const std::size_t length = std::strlen(VARNEL_ROUTINE_DIR);
    if (length + 1 > size) return VARNEL_ROUTINE_DIR;
    std::memcpy(buffer, VARNEL_ROUTINE_DIR, length + 1);
    return buffer;
}

} // namespace varnel
