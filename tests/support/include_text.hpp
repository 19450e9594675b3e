// SPDX-License-Identifier: MIT
// The include file as text and its numbers read back from it: the part of the
// test support that runs on every system, Windows under wine too.
#ifndef VARNEL_TESTS_SUPPORT_INCLUDE_TEXT_HPP
#define VARNEL_TESTS_SUPPORT_INCLUDE_TEXT_HPP

#include "include_writer.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace varnel_test {

// What write puts into a stream, read back whole (NULs too). The stream is a
// file of this process's own: the Windows C runtime's tmpfile() picks a free
// name, deletes it and opens it again, so two tests started in the same
// moment can end up writing into one file.
std::string written_text(const std::function<void(std::FILE*)>& write);

// The include file for db0/dbmax as the generator library writes it.
std::string include_text(std::int32_t db0, std::int32_t dbmax,
                         varnel::OutputFormat format = varnel::OutputFormat::avra);

// The numbers and comments of a generated file, read back from its text in
// any of the three syntaxes.
struct IncludeNumbers {
    std::map<std::string, long long> constants; // VARNEL_... -> value
    std::vector<long long> words[3];            // Tvarnelp1..3, in order
    std::vector<std::string> comments;          // the text of every comment, in order
};
IncludeNumbers read_numbers(const std::string& text);

// The bytes of a file as they are, or an empty string where it cannot be read.
std::string file_bytes(const std::string& path);

} // namespace varnel_test

#endif
