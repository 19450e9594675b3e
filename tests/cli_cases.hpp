// SPDX-License-Identifier: MIT
// The command-line cases that every build of the tool answers alike, each run
// in a fresh empty folder: arguments, exit status, console text, standard error
// and what the run leaves in the folder. cli_test.cpp and options_cli_test.cpp
// run them on Linux and tests/windows/wine_cli_test.cpp runs varnel.exe under
// wine with them, each with ToolFixture::expect_cases
// (tests/support/tool_fixture.hpp).
#ifndef VARNEL_TESTS_CLI_CASES_HPP
#define VARNEL_TESTS_CLI_CASES_HPP

#include "console_text.hpp"
#include "include_writer.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace varnel_test {

// The tool's own texts (app/console_text.hpp; tests/console_text_test.cpp
// holds them to the letter).
using varnel::kBanner;
using varnel::kDone;
using varnel::kUsage;
inline constexpr const char* kCount = varnel::kBadCountMessage;
inline constexpr const char* kDb0 = varnel::kInvalidDb0Message;
inline constexpr const char* kDbmax = varnel::kInvalidDbmaxMessage;

inline std::string failure_text(const std::string& message) { return kBanner + std::string(kUsage) + message; }

// text with mark put before each c: CR before each LF as Windows writes text,
// a backslash before each hyphen-minus as roff writes it.
inline std::string marked_before(const std::string& text, char c, char mark) {
    std::string out;
    for (const char t : text) {
        if (t == c) out += mark;
        out += t;
    }
    return out;
}

// A console text that is a printf format (the help and version texts) with its
// one %s filled in.
inline std::string filled(const char* format, const std::string& value) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, value);
}

// What a run leaves in the work folder.
enum class FileEffect {
    none,     // the folder stays empty
    written,  // exactly one file, `file`, holding the tables for db0/dbmax
};

struct CliCase {
    const char* reason;
    std::vector<std::string> args;
    int status;
    std::string console;
    std::string err; // standard error: the cause of a file error, else nothing
    FileEffect effect;
    std::string file = "";
    std::int32_t db0 = 0, dbmax = 0;
    varnel::OutputFormat format = varnel::OutputFormat::avra;
};

// The console and standard-error text of a file error on path (escaped as the tool writes it).
inline std::string cannot(const char* action, const std::string& shown_path) {
    return failure_text(varnel::kFileErrorStart + std::string(action) + varnel::kFilePathStart + shown_path +
                        varnel::kFileErrorEnd);
}
inline std::string cause(const std::string& shown_path, int err) {
    return varnel::kCauseStart + shown_path + varnel::kCauseReasonStart + std::strerror(err) + "\n";
}
// The standard-error line of a console that could not take the text.
inline std::string console_lost(int err) { return varnel::kConsoleLostStart + std::string(std::strerror(err)) + "\n"; }

// The system whose build runs the cases: where one answers otherwise, the row says so.
enum class CliSystem { posix, windows };

inline std::vector<CliCase> cli_cases(CliSystem system) {
    const std::string fail_count = failure_text(kCount), fail_db0 = failure_text(kDb0),
                      fail_dbmax = failure_text(kDbmax), done = kBanner + std::string(kDone);
    const FileEffect none = FileEffect::none, written = FileEffect::written;
    const std::string long_name = std::string(251, 'n') + ".inc"; // ".NAME.XXXXXX" would pass 255 bytes
    // How a backslash in a path is shown: as it is where it separates folders.
    const std::string backslash = system == CliSystem::windows ? "\\" : "\\\\";
    return {
        {"no arguments", {}, 1, fail_count, "", none},
        {"one argument", {"1280"}, 1, fail_count, "", none},
        {"db0 a word", {"abc", "1280"}, 2, fail_db0, "", none},
        {"db0 a word, dbmax a word too", {"abc", "xyz"}, 2, fail_db0, "", none},
        {"db0 empty", {"", "1280"}, 2, fail_db0, "", none},
        {"db0 blanks", {"   ", "1280"}, 2, fail_db0, "", none},
        {"db0 lone sign", {"-", "1280"}, 2, fail_db0, "", none},
        {"db0 below", {"1279", "65535"}, 3, fail_db0, "", none},
        {"db0 above", {"65536", "65535"}, 3, fail_db0, "", none},
        {"db0 negative", {"-1280", "65535"}, 3, fail_db0, "", none},
        {"db0 hex reads as 0", {"0x500", "65535"}, 3, fail_db0, "", none},
        {"db0 2^32+1280 does not wrap", {"4294968576", "65535"}, 3, fail_db0, "", none},
        {"db0 -2^32+1280 does not wrap", {"-4294966016", "65535"}, 3, fail_db0, "", none},
        {"db0 out of range, dbmax a word", {"1", "abc"}, 3, fail_db0, "", none},
        {"dbmax a word", {"1280", "abc"}, 4, fail_dbmax, "", none},
        {"dbmax empty", {"1280", ""}, 4, fail_dbmax, "", none},
        {"dbmax below", {"1280", "1279"}, 5, fail_dbmax, "", none},
        {"dbmax above", {"1280", "65536"}, 5, fail_dbmax, "", none},
        {"dbmax negative", {"1280", "-1280"}, 5, fail_dbmax, "", none},
        {"dbmax 2^32+1280 does not wrap", {"1280", "4294968576"}, 5, fail_dbmax, "", none},
        {"path in a missing folder", {"1280", "65535", "missing/out.inc"}, 6, cannot("create", "missing/out.inc"),
         cause("missing/out.inc", ENOENT), none},
        {"empty path", {"1280", "65535", ""}, 6, cannot("create", ""), cause("", ENOENT), none},
        {"path is a folder", {"1280", "65535", "."}, 6, cannot("create", "."), cause(".", EISDIR), none},
        {"control bytes in a path are escaped in both messages, a backslash doubled where it separates no folders",
         {"1280", "65535", "missing/a\nDone ...\t\x1b[2J\\\x7f\r.inc"}, 6,
         cannot("create", "missing/a\\nDone ...\\t\\x1b[2J" + backslash + "\\x7f\\x0d.inc"),
         // Windows refuses such a name before it looks for the folder.
         cause("missing/a\\nDone ...\\t\\x1b[2J" + backslash + "\\x7f\\x0d.inc",
               system == CliSystem::windows ? EINVAL : ENOENT),
         none},
        {"a backslash in a path is shown as it is where it separates folders (Windows), doubled elsewhere",
         {"1280", "65535", "missing/x\\y.inc"}, 6, cannot("create", "missing/x" + backslash + "y.inc"),
         cause("missing/x" + backslash + "y.inc", ENOENT), none},
        {"UTF-8 in a path is shown as it is", {"1280", "65535", "m\xc3\xa4ngel/\xc3\xbc.inc"}, 6,
         cannot("create", "m\xc3\xa4ngel/\xc3\xbc.inc"), cause("m\xc3\xa4ngel/\xc3\xbc.inc", ENOENT), none},
        {"default path", {"1280", "65535"}, 0, done, "", written, "log.txt", 1280, 65535},
        {"no order between db0 and dbmax", {"65535", "1280"}, 0, done, "", written, "log.txt", 65535, 1280},
        {"trailing text and blanks", {"1280xyz", " 1280"}, 0, done, "", written, "log.txt", 1280, 1280},
        {"fraction and plus sign", {"1280.9", "+65535"}, 0, done, "", written, "log.txt", 1280, 65535},
        {"named path", {"2000", "3000", "out.inc"}, 0, done, "", written, "out.inc", 2000, 3000},
        {"UTF-8 path", {"2000", "3000", "\xc3\xbc.inc"}, 0, done, "", written, "\xc3\xbc.inc", 2000, 3000},
        {"a name too long for \".NAME.XXXXXX\" is replaced through a shortened temporary name",
         {"2000", "3000", long_name}, 0, done, "", written, long_name, 2000, 3000},
        {"arguments after the path ignored", {"2000", "3000", "out.inc", "x.inc", "-v"}, 0, done, "", written,
         "out.inc", 2000, 3000},
    };
}

// The options before db0, the same on every system: the format of the file
// written, --quiet, --version (VERSION the project's version), status 9 for
// what is unknown or misplaced, and what only looks like an option.
inline std::vector<CliCase> option_cases(const std::string& version) {
    const std::string done = kBanner + std::string(kDone), db0 = failure_text(kDb0),
                      dbmax = failure_text(kDbmax), count = failure_text(kCount),
                      kVersion = filled(varnel::kVersionText, version);
    const auto misplaced = [](const std::string& option) {
        return failure_text(varnel::kOptionAfterDb0Start + option + varnel::kQuotedEnd);
    };
    const FileEffect none = FileEffect::none, written = FileEffect::written;
    const varnel::OutputFormat gas = varnel::OutputFormat::gas, c = varnel::OutputFormat::c,
                               avra = varnel::OutputFormat::avra;
    return {
        {"gas, one word", {"--format=gas", "1280", "65535", "t.S"}, 0, done, "", written, "t.S", 1280, 65535, gas},
        {"c, two words", {"--format", "c", "2000", "3000", "t.c"}, 0, done, "", written, "t.c", 2000, 3000, c},
        {"avra named", {"--format=avra", "65535", "1280"}, 0, done, "", written, "log.txt", 65535, 1280, avra},
        {"the default path for every format", {"--format=c", "1280", "65535"}, 0, done, "", written, "log.txt", 1280, 65535, c},
        {"-- before db0", {"--", "1280", "65535"}, 0, done, "", written, "log.txt", 1280, 65535, avra},
        {"a format, then --", {"--format=gas", "--", "1280", "65535", "g.S"}, 0, done, "", written, "g.S", 1280, 65535, gas},
        {"the last format counts", {"--format=c", "--format=gas", "1280", "65535"}, 0, done, "", written, "log.txt", 1280, 65535, gas},
        {"unknown option", {"--bogus", "1280", "65535"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--bogus") + varnel::kQuotedEnd), "", none},
        {"unknown option after a good one", {"--format=c", "--verbose", "1280", "65535"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--verbose") + varnel::kQuotedEnd), "", none},
        {"unknown format", {"--format=nasm", "1280", "65535"}, 9, failure_text(varnel::kUnknownFormatStart + std::string("nasm") + varnel::kQuotedEnd), "", none},
        {"unknown format, two words", {"--format", "C", "1280", "65535"}, 9, failure_text(varnel::kUnknownFormatStart + std::string("C") + varnel::kQuotedEnd), "", none},
        {"--format without a name", {"--format"}, 9, failure_text(varnel::kUnknownFormatStart + std::string("") + varnel::kQuotedEnd), "", none},
        {"--format= with an empty name", {"--format=", "1280", "65535"}, 9, failure_text(varnel::kUnknownFormatStart + std::string("") + varnel::kQuotedEnd), "", none},
        {"unknown option before a bad count", {"--x"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--x") + varnel::kQuotedEnd), "", none},
        {"-5 is db0, out of range", {"-5", "1280"}, 3, db0, "", none},
        {"-1280 is db0, out of range", {"-1280", "1280"}, 3, db0, "", none},
        {"--1280 is db0, unreadable", {"--1280", "1280"}, 2, db0, "", none},
        {"-- and a dash is db0, unreadable", {"---format=gas", "1280", "65535"}, 2, db0, "", none},
        {"options only before db0", {"1280", "--format=gas", "65535"}, 9, misplaced("--format=gas"), "", none},
        {"an option after dbmax is no path", {"1280", "65535", "--format=gas"}, 9, misplaced("--format=gas"), "", none},
        {"--format after dbmax", {"1280", "65535", "--format", "c"}, 9, misplaced("--format"), "", none},
        {"help after the path", {"1280", "65535", "t.S", "--help"}, 9, misplaced("--help"), "", none},
        {"version after the path", {"1280", "65535", "--version"}, 9, misplaced("--version"), "", none},
        {"quiet after dbmax", {"--quiet", "1280", "65535", "--quiet"}, 9, misplaced("--quiet"), "", none},
        {"even with a bad count", {"1280", "--help"}, 9, misplaced("--help"), "", none},
        {"-- ends the options, none may follow db0", {"--", "1280", "65535", "--format=c"}, 9, misplaced("--format=c"), "", none},
        {"another name beginning with -- is a path", {"1280", "65535", "--out.txt"}, 0, done, "", written, "--out.txt", 1280, 65535, avra},
        {"quiet: nothing on the console", {"--quiet", "1280", "65535"}, 0, "", "", written, "log.txt", 1280, 65535, avra},
        {"quiet with a format", {"--format=c", "--quiet", "2000", "3000", "q.c"}, 0, "", "", written, "q.c", 2000, 3000, c},
        {"quiet and a failure: the same text as without", {"--quiet", "1280", "abc"}, 4, dbmax, "", none},
        {"quiet and a bad count", {"--quiet", "1280"}, 1, count, "", none},
        {"quiet and an unknown option", {"--quiet", "--bogus"}, 9, failure_text(varnel::kUnknownOptionStart + std::string("--bogus") + varnel::kQuotedEnd), "", none},
        {"options do not count as arguments", {"--format=gas", "1280"}, 1, count, "", none},
        {"-- does not count as an argument", {"--", "1280"}, 1, count, "", none},
        {"version", {"--version"}, 0, kVersion, "", none},
        {"version wins over what follows", {"--version", "1280", "65535"}, 0, kVersion, "", none},
        {"version after quiet", {"--quiet", "--version"}, 0, kVersion, "", none},
    };
}

} // namespace varnel_test

#endif
