// SPDX-License-Identifier: MIT
// The routine folder on Windows: share\varnel beside the folder that holds
// varnel.exe, wherever the zip was unpacked (C:\Tools\varnel\bin\varnel.exe
// gives C:\Tools\varnel\share\varnel).
#include "routine_folder.hpp"

#include <windows.h>

#include <climits>
#include <cstring>

// The folder the build installs the routine files into.
#ifndef VARNEL_ROUTINE_DIR
#define VARNEL_ROUTINE_DIR "share\\varnel"
#endif

namespace varnel {

namespace {

// The longest path Windows knows, in UTF-16 units, with its terminator.
constexpr DWORD kLongestPath = 32768;

const wchar_t kRoutineSubfolder[] = L"\\share\\varnel";

// Copies the build's folder into buffer when it fits; returns buffer.
const char* installed_folder(char* buffer, std::size_t size) {
    if (size > std::strlen(VARNEL_ROUTINE_DIR)) {
        std::strcpy(buffer, VARNEL_ROUTINE_DIR);
    } else if (size > 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

// Removes the last component of a full path ("C:\a\b" -> "C:\a"), never the
// root ("C:\" or "\\server\share\" stays): returns the new length.
DWORD parent_length(const wchar_t* path, DWORD length) {
    DWORD end = length;
    while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
    if (end == 0) return length;
    const DWORD slash = end - 1;
    // "C:\name": the folder is the root itself, its backslash stays.
    if (slash == 2 && path[1] == L':') return 2;
    return slash;
}

} // namespace

const char* routine_folder(char* buffer, std::size_t size) {
    static wchar_t exe[kLongestPath];
    const DWORD length = GetModuleFileNameW(nullptr, exe, kLongestPath);
    // 0: failed; the whole buffer: the path was cut short.
    if (length == 0 || length >= kLongestPath) return installed_folder(buffer, size);
    // bin\varnel.exe -> bin -> the folder beside bin.
    DWORD folder = parent_length(exe, parent_length(exe, length));
    const std::size_t tail = sizeof kRoutineSubfolder / sizeof kRoutineSubfolder[0];
    if (folder + tail > kLongestPath) return installed_folder(buffer, size);
    std::memcpy(exe + folder, kRoutineSubfolder, tail * sizeof(wchar_t));
    folder += static_cast<DWORD>(tail - 1);
    if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return installed_folder(buffer, size);
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exe, static_cast<int>(folder) + 1,
                                            buffer, static_cast<int>(size), nullptr, nullptr);
    if (written <= 0) return installed_folder(buffer, size);
    return buffer;
}

} // namespace varnel
