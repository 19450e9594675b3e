// SPDX-License-Identifier: MIT
// The routine folder on Windows, found from the running program (here the test
// program itself): share\varnel beside its folder, else share\varnel in its
// folder, else the folder the build installs into.
#include "routine_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The running program's folder, read independently of the code under test.
std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\'));
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0],
                                                            static_cast<int>(out.size()), nullptr, nullptr)) -
               1);
    return out;
}

// A share\varnel folder made for one test below folder, removed again after it.
struct RoutineFolderAt {
    explicit RoutineFolderAt(const std::wstring& folder) : share(folder + L"\\share"), path(share + L"\\varnel") {
        CreateDirectoryW(share.c_str(), nullptr);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~RoutineFolderAt() {
        RemoveDirectoryW(path.c_str());
        RemoveDirectoryW(share.c_str());
    }
    std::wstring share, path;
};

std::string found() {
    static char buffer[4096];
    EXPECT_EQ(buffer, varnel::routine_folder(buffer, sizeof buffer));
    return buffer;
}

TEST(RoutineFolder, BesideTheProgramsFolderAsInTheZip) {
    const std::wstring folder = own_folder();
    const RoutineFolderAt beside(folder.substr(0, folder.rfind(L'\\')));
    const RoutineFolderAt inside(folder); // the zip's layout comes first
    EXPECT_EQ(utf8(beside.path), found());
}

TEST(RoutineFolder, InTheProgramsFolderWhenNoneIsBesideIt) {
    const RoutineFolderAt inside(own_folder());
    EXPECT_EQ(utf8(inside.path), found());
}

TEST(RoutineFolder, TheInstalledFolderWhenNoneIsThere) {
    EXPECT_EQ(VARNEL_ROUTINE_DIR, found());
}

TEST(RoutineFolder, TheInstalledFolderWhenTheBufferIsTooSmall) {
    const RoutineFolderAt inside(own_folder());
    char tiny[4] = "xyz";
    EXPECT_STREQ(VARNEL_ROUTINE_DIR, varnel::routine_folder(tiny, sizeof tiny));
}

} // namespace
