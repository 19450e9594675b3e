// SPDX-License-Identifier: MIT
// The routine folder on Windows, from the running program's own path as
// GetModuleFileNameW gives it: share\varnel beside the folder that holds
// varnel.exe, wherever the zip was unpacked (C:\Tools\varnel\bin\varnel.exe
// gives C:\Tools\varnel\share\varnel).
#include "routine_folder.hpp"

#include <windows.h>

#include <climits>
#include <cstring>

// The folder the build installs the routine files into, set by the build.
#ifndef VARNEL_ROUTINE_DIR
#define VARNEL_ROUTINE_DIR "share\\varnel"
#endif

namespace varnel {

namespace {

// The longest path Windows knows, in UTF-16 units, with its terminator.
constexpr DWORD kLongestPath = 32768;

const wchar_t kRoutineSubfolder[] = L"\\share\\varnel";

// The length of the folder that holds the last component of a full path
// ("C:\a\b" -> "C:\a"); the root keeps its name ("C:\b" -> "C:").
DWORD parent_length(const wchar_t* path, DWORD length) {
    DWORD end = length;
    while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
    return end == 0 ? length : end - 1;
}

// Appends \share\varnel to the folder that is the first length units of path
// and converts it to the process's code page (UTF-8 by the manifest) into
// buffer; returns whether that folder exists and fits.
bool routine_folder_in(const wchar_t* path, DWORD length, char* buffer, std::size_t size) {
    static wchar_t folder[kLongestPath];
    const std::size_t tail = sizeof kRoutineSubfolder / sizeof kRoutineSubfolder[0];
    if (length + tail > kLongestPath) return false;
    std::memcpy(folder, path, length * sizeof(wchar_t));
    std::memcpy(folder + length, kRoutineSubfolder, tail * sizeof(wchar_t));
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
    return WideCharToMultiByte(CP_ACP, 0, folder, -1, buffer, static_cast<int>(size), nullptr, nullptr) > 0;
}

} // namespace

// The zip's layout first (varnel.exe in bin, the routine files in
// share\varnel beside bin), then share\varnel beside varnel.exe itself; where
// neither folder is there, or the program's path cannot be read, the folder
// the build installs into.
const char* routine_folder(char* buffer, std::size_t size) {
    static wchar_t exe[kLongestPath];
    const DWORD length = GetModuleFileNameW(nullptr, exe, kLongestPath);
    // 0: failed; the whole buffer: the path was cut short.
    if (length > 0 && length < kLongestPath) {
        const DWORD folder = parent_length(exe, length);
        if (routine_folder_in(exe, parent_length(exe, folder), buffer, size)) return buffer;
        if (routine_folder_in(exe, folder, buffer, size)) return buffer;
    }
    const std::size_t installed = std::strlen(VARNEL_ROUTINE_DIR);
    if (installed + 1 > size) return VARNEL_ROUTINE_DIR;
    std::memcpy(buffer, VARNEL_ROUTINE_DIR, installed + 1);
    return buffer;
}

} // namespace varnel
