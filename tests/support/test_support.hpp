// SPDX-License-Identifier: MIT
// Helpers the tests share on every system: temporary folders, files and child
// processes (from the harness in sim/, which the benchmarks use too), and the
// include file as text. What only POSIX systems have is in posix_support.hpp.
#ifndef VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP
#define VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP

#include "host_process.hpp"
#include "include_writer.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel_test {

namespace fs = std::filesystem;
using varnel_sim::Child;
using varnel_sim::ChildSetup;
using varnel_sim::ConsoleSetup;
using varnel_sim::finish_process;
using varnel_sim::ProcessResult;
using varnel_sim::start_process;
using varnel_sim::read_file;
using varnel_sim::run_process;
using varnel_sim::TempDir;
using varnel_sim::write_file;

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

// A program the tests run, as CMake found it.
struct Tool {
    const char* path; // empty when CMake did not find it
    const char* name;
    const char* package;
};

// Whether the tool was found; fails the test with its Debian package when not.
bool present(const Tool& tool);

} // namespace varnel_test

#endif
