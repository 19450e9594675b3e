// SPDX-License-Identifier: MIT
// Test helper: hold_file.exe FILE MARK opens FILE for reading and shares it for
// reading only, as an editor or a running program may hold a file, creates
// MARK once it holds it, and lets go when the test removes MARK, however long
// the test takes to get there.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    const HANDLE mark = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(mark);
    while (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(10);
    CloseHandle(held);
    return 0;
}
