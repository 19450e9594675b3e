// SPDX-License-Identifier: MIT
// Test-only part of varnel_stall.exe, a build of the tool for the interrupt
// tests. When VARNEL_TEST_STALL_MARK names a file, the first FlushFileBuffers
// of the process creates that file and then waits, until the test removes
// the file, before it flushes, so that a test can interrupt a run that holds
// its complete but not yet renamed file. When VARNEL_TEST_STALL_RENAME_MARK
// names a file, the first rename by handle (SetFileInformationByHandle with
// FileRenameInfo) does the rename, then creates that file and waits likewise,
// so that a test can interrupt a run whose file is at its path; while it
// waits there, a console event (Ctrl+C) creates the file that
// VARNEL_TEST_EVENT_MARK names before the tool's own handler runs, so that the
// test knows the event has arrived before it lets the run go on. The program
// calls both functions through their import pointers, which this file defines
// in place of the import library's, so the shipped varnel.exe has no such switch.
#include <windows.h>

#include <cstdlib>

namespace {

// Creates the file mark names (once per process and variable), then waits
// until it is gone: the test removes it, or its folder goes with the test.
void stall_once(const char* variable, bool& stalled) {
    const char* mark = std::getenv(variable);
    if (mark == nullptr || stalled) return;
    stalled = true;
    const HANDLE made = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    while (GetFileAttributesA(mark) != INVALID_FILE_ATTRIBUTES) Sleep(10);
}

template <typename F>
F from_kernel32(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

using FlushFunction = BOOL(WINAPI*)(HANDLE);
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

BOOL WINAPI stalling_flush(HANDLE handle) {
    static bool stalled = false;
    stall_once("VARNEL_TEST_STALL_MARK", stalled);
    static const auto flush = from_kernel32<FlushFunction>("FlushFileBuffers");
    return flush != nullptr && flush(handle);
}

// Makes the event mark and passes the event on: handlers added later run
// first, so the tool's handler, added before the rename, runs right after.
BOOL WINAPI mark_event(DWORD) {
    if (const char* mark = std::getenv("VARNEL_TEST_EVENT_MARK")) {
        const HANDLE made = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    }
    return FALSE;
}

BOOL WINAPI stalling_set_information(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static const auto set = from_kernel32<SetInformationFunction>("SetFileInformationByHandle");
    const BOOL done = set != nullptr && set(handle, kind, info, size);
    static bool stalled = false;
    if (kind == FileRenameInfo && done) {
        if (!stalled && std::getenv("VARNEL_TEST_STALL_RENAME_MARK") != nullptr) SetConsoleCtrlHandler(mark_event, TRUE);
        stall_once("VARNEL_TEST_STALL_RENAME_MARK", stalled);
    }
    return done;
}

} // namespace

extern "C" {
FlushFunction __imp_FlushFileBuffers = stalling_flush;
SetInformationFunction __imp_SetFileInformationByHandle = stalling_set_information;
}
