// SPDX-License-Identifier: MIT
// The routine folder on Windows: share\varnel beside the folder of the running
// program (here the test program itself), in UTF-8.
#include "routine_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The running program's path, read independently of the code under test.
std::wstring own_path() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    return path;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0],
                                                            static_cast<int>(out.size()), nullptr, nullptr)) -
               1);
    return out;
}

TEST(RoutineFolder, ShareVarnelBesideTheProgramsFolder) {
    const std::wstring exe = own_path();
    ASSERT_FALSE(exe.empty());
    // ...\build\tests\windows\varnel_windows_tests.exe -> ...\build\tests\share\varnel
    const std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
    const std::wstring beside = folder.substr(0, folder.rfind(L'\\')) + L"\\share\\varnel";
    char buffer[4096];
    EXPECT_EQ(buffer, varnel::routine_folder(buffer, sizeof buffer));
    EXPECT_EQ(utf8(beside), buffer);
}

TEST(RoutineFolder, TooSmallABufferGetsTheInstalledFolderOrNothing) {
    char tiny[4] = "xyz";
    EXPECT_EQ(tiny, varnel::routine_folder(tiny, sizeof tiny));
    // "share\varnel" or the build's installed folder does not fit in 4 bytes either.
    EXPECT_STREQ("", tiny);
}

} // namespace
