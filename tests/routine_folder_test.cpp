// SPDX-License-Identifier: MIT
// The routine folder on POSIX systems, found from the running program (here
// the test program itself): whatever the buffer's size, nothing is written
// past it, and what is returned fits it or is the installed folder.
#include "routine_folder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every size from 1 byte to the longest path: the byte after the buffer keeps
// its mark, and a path written into the buffer ends inside it. The sizes just
// below what a joined folder needs are among them, where writing the last
// byte one place too far would show.
TEST(RoutineFolder, NeverWritesPastTheBuffer) {
    constexpr std::size_t kLongest = 4096;
    constexpr unsigned char kMark = 0xa5;
    for (std::size_t size = 1; size <= kLongest; ++size) {
        std::vector<unsigned char> buffer(size + 16, kMark);
        char* text = reinterpret_cast<char*>(buffer.data());
        const char* folder = varnel::routine_folder(text, size);
        ASSERT_NE(nullptr, folder);
        for (std::size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ(kMark, buffer[i]) << "byte " << i << " written with a buffer of " << size;
        if (folder == text) {
            ASSERT_LT(std::strlen(text), size) << "size " << size;
        }
    }
}

} // namespace
