// SPDX-License-Identifier: MIT
// The built tool needs the C library and libm alone: its dynamic section,
// read from the ELF file, names no C++ runtime (libstdc++) and no unwinder
// (libgcc_s), which would cost every run their loading and relocation.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The DT_NEEDED entries of a 64-bit ELF file, in order; a failure is reported
// and gives none.
std::vector<std::string> needed_libraries(const std::string& image) {
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (image.size() < sizeof header || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << "not a 64-bit ELF file";
        return names;
    }
    std::memcpy(&header, image.data(), sizeof header);
    const auto section = [&](std::size_t i) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s <= image.size()) std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (std::size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                names.emplace_back(image.data() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    if (names.empty()) ADD_FAILURE() << "no dynamic section with DT_NEEDED entries";
    return names;
}

TEST(ToolNeeds, OnlyTheCLibrary) {
    const std::vector<std::string> needed = needed_libraries(varnel_test::read_file(VARNEL_EXE));
    std::string all;
    for (const std::string& name : needed) all += name + " ";
    for (const std::string& name : needed) {
        EXPECT_NE(0u, name.rfind("libstdc++", 0)) << all;
        EXPECT_NE(0u, name.rfind("libgcc_s", 0)) << all;
    }
    EXPECT_NE(std::string::npos, all.find("libc.so")) << all;
}

} // namespace
