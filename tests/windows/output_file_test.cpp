// SPDX-License-Identifier: MIT
// The output file on Windows, driven in the test program's own process (under
// wine): a file that another handle holds without sharing it for deletion
// cannot be replaced, and the error says why in the system's own words.
#include "output_file.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The system's text for a Win32 error, as the tool shows it: without the
// line end and blanks that FormatMessage puts at the end.
std::string system_text(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
    return std::string(text, length);
}

std::string contents(const char* name) {
    std::string text;
    if (std::FILE* f = std::fopen(name, "rb")) {
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Held open for reading, shared for reading and writing but not for deletion
// (as an editor or a running build holds a file): the rename over it fails,
// the old text stays, and the cause is the sharing violation, not another error.
TEST(OutputFile, HeldFileNamesTheSharingViolation) {
    const char* name = "varnel-held-by-test.txt";
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fputs("old", f);
        std::fclose(f);
    }
    const HANDLE holder = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    varnel::OutputFile out;
    ASSERT_EQ(0, varnel::open_output(out, name));
    EXPECT_EQ(varnel::WriteMode::replace, out.mode);
    std::fputs("new text\n", out.stream);
    const int err = varnel::commit_output(out);
    CloseHandle(holder);
    EXPECT_NE(0, err);
    EXPECT_EQ(system_text(ERROR_SHARING_VIOLATION), varnel::output_error_text(err));
    EXPECT_EQ("old", contents(name));
    DeleteFileA(name);
}

} // namespace
