// SPDX-License-Identifier: MIT
// Test-only part of varnel_stall.exe, a build of the tool for the interrupt
// tests: when VARNEL_TEST_STALL_MARK names a file, the first FlushFileBuffers
// of the process creates that file and then waits up to 30 s, or until the
// test removes the file, before it flushes, so that a test can interrupt a run
// that holds its complete but not yet renamed file. The program calls
// FlushFileBuffers through its import pointer, which this file defines in
// place of the import library's, so the shipped varnel.exe has no such switch.
#include <windows.h>

#include <cstdlib>

namespace {

using FlushFunction = BOOL(WINAPI*)(HANDLE);

BOOL WINAPI stalling_flush(HANDLE handle) {
    static bool stalled = false;
    const char* mark = std::getenv("VARNEL_TEST_STALL_MARK");
    if (mark != nullptr && !stalled) {
        stalled = true;
        const HANDLE made = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
        for (int i = 0; i < 3000 && GetFileAttributesA(mark) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    }
    static const auto flush = reinterpret_cast<FlushFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FlushFileBuffers")));
    return flush != nullptr && flush(handle);
}

} // namespace

extern "C" {
FlushFunction __imp_FlushFileBuffers = stalling_flush;
}
