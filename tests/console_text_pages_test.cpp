// SPDX-License-Identifier: MIT
// The pages quote the tool's console texts: the README's table of statuses and
// the manual page's EXIT STATUS name each status's message as
// app/console_text.hpp spells it, and both show the banner, the usage line and
// the version line. A message changed in the header fails here until the pages
// follow it.
#include "cli_cases.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace varnel_test {
namespace {

// Pieces of a message: text, and placeholders (lower case), which each page
// spells its own way: the README as PATH, the manual page in italics.
struct Piece {
    std::string text;
    const char* placeholder = nullptr;
};
using Message = std::vector<Piece>;

std::string without_line_ends(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

Message text(const std::string& t) { return {{without_line_ends(t)}}; }

// A message that quotes what was typed or a path: START, the placeholder, END.
Message quoting(const std::string& start, const char* placeholder, const char* end) {
    return {{start}, {"", placeholder}, {without_line_ends(end)}};
}

// How the README writes a message: placeholders in capitals.
std::string readme_form(const Message& m) {
    std::string out;
    for (const Piece& p : m) {
        if (p.placeholder == nullptr) {
            out += p.text;
        } else {
            for (const char* c = p.placeholder; *c != '\0'; ++c) out += static_cast<char>(std::toupper(*c));
        }
    }
    return out;
}

// Text as roff writes it: a hyphen-minus as \-.
std::string roff(const std::string& text) { return marked_before(text, '-', '\\'); }

// How the manual page writes a message: placeholders in italics.
std::string man_form(const Message& m) {
    std::string out;
    for (const Piece& p : m) out += p.placeholder == nullptr ? roff(p.text) : "\\fI" + std::string(p.placeholder) + "\\fP";
    return out;
}

// Every run of white space (line ends too) as one blank, so that a page may
// wrap a quoted text where it likes.
std::string one_line(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

// The code spans of a piece of Markdown, outside its fenced blocks.
std::set<std::string> code_spans(const std::string& markdown) {
    std::string text;
    bool fenced = false;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        const bool fence = line.find_first_not_of(' ') != std::string::npos &&
                           line.compare(line.find_first_not_of(' '), 3, "```") == 0;
        if (fence) fenced = !fenced;
        if (!fence && !fenced) text += line + "\n";
    }
    std::set<std::string> spans;
    for (std::size_t at = text.find('`'); at != std::string::npos; at = text.find('`', at)) {
        const std::size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        spans.insert(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return spans;
}

struct StatusMessages {
    int status;
    std::vector<Message> messages;
    // The README shows status 8's line with what comes before it.
    const char* readme_before = "";
};

std::vector<StatusMessages> status_messages() {
    const Message done = text(varnel::kDone), count = text(varnel::kBadCountMessage),
                  db0 = text(varnel::kInvalidDb0Message), dbmax = text(varnel::kInvalidDbmaxMessage);
    const auto file_error = [](const char* action) {
        return quoting(varnel::kFileErrorStart + std::string(action) + varnel::kFilePathStart, "path",
                       varnel::kFileErrorEnd);
    };
    return {
        {0, {done}},
        {1, {count}},
        {2, {db0}},
        {3, {db0}},
        {4, {dbmax}},
        {5, {dbmax}},
        {6, {file_error(varnel::kCreateAction)}},
        {7, {file_error(varnel::kWriteAction)}},
        {8, {{{varnel::kConsoleLostStart}, {"", "reason"}}}, "on standard error only: "},
        {9,
         {quoting(varnel::kUnknownOptionStart, "arg", varnel::kQuotedEnd),
          quoting(varnel::kUnknownFormatStart, "name", varnel::kQuotedEnd),
          quoting(varnel::kOptionAfterDb0Start, "arg", varnel::kQuotedEnd)}},
    };
}

std::string page(const char* name) { return read_file(fs::path(VARNEL_SOURCE_DIR) / name); }

// The README's table of statuses: the last column of each row holds the
// status's messages as code, and no other code.
TEST(ConsoleTextPages, ReadmeStatusTable) {
    const std::string readme = page("README.md");
    for (const StatusMessages& s : status_messages()) {
        SCOPED_TRACE("status " + std::to_string(s.status));
        const std::string start = "\n| " + std::to_string(s.status) + " | ";
        const std::size_t row = readme.find(start);
        ASSERT_NE(std::string::npos, row) << "no row for the status";
        const std::string line = readme.substr(row + 1, readme.find('\n', row + 1) - row - 1);
        const std::string column = line.substr(line.rfind(" | ", line.size() - 3) + 3);
        std::set<std::string> expected;
        for (const Message& m : s.messages) expected.insert(readme_form(m));
        EXPECT_EQ(expected, code_spans(column)) << line;
        if (s.readme_before[0] != '\0') {
            EXPECT_EQ(0u, column.find(s.readme_before)) << line;
        }
    }
}

// The manual page's EXIT STATUS: the paragraph of each status quotes its
// messages, and as many error messages as the status has.
TEST(ConsoleTextPages, ManualPageExitStatus) {
    const std::string man = page("doc/varnel.1.in");
    const std::size_t section = man.find(".SH EXIT STATUS\n");
    ASSERT_NE(std::string::npos, section);
    const std::string error_start = "\"" + roff("Error - ");
    for (const StatusMessages& s : status_messages()) {
        SCOPED_TRACE("status " + std::to_string(s.status));
        const std::size_t at = man.find(".TP\n.B " + std::to_string(s.status) + "\n", section);
        ASSERT_NE(std::string::npos, at) << "no paragraph for the status";
        std::size_t end = man.size();
        for (const char* next : {"\n.TP\n", "\n.PP\n", "\n.SH "}) end = std::min(end, man.find(next, at + 1));
        const std::string paragraph = one_line(man.substr(at, end - at));
        std::size_t errors = 0;
        for (const Message& m : s.messages) {
            const std::string quoted = "\"" + man_form(m) + "\"";
            EXPECT_NE(std::string::npos, paragraph.find(quoted)) << quoted << " is not in\n" << paragraph;
            errors += quoted.compare(0, error_start.size(), error_start) == 0;
        }
        std::size_t found = 0;
        for (std::size_t p = paragraph.find(error_start); p != std::string::npos;
             p = paragraph.find(error_start, p + 1))
            ++found;
        EXPECT_EQ(errors, found) << paragraph;
    }
}

// Every error message a user's page quotes as code (README.md, HACKING.md,
// doc/*.md) is one the tool prints, as the README's table writes it.
TEST(ConsoleTextPages, EveryQuotedErrorIsTheTools) {
    std::set<std::string> messages;
    for (const StatusMessages& s : status_messages())
        for (const Message& m : s.messages) messages.insert(readme_form(m));
    std::vector<fs::path> pages = {fs::path(VARNEL_SOURCE_DIR) / "README.md", fs::path(VARNEL_SOURCE_DIR) / "HACKING.md"};
    for (const auto& e : fs::directory_iterator(fs::path(VARNEL_SOURCE_DIR) / "doc"))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    std::size_t quoted = 0;
    for (const fs::path& p : pages) {
        SCOPED_TRACE(p.filename().string());
        for (const std::string& span : code_spans(read_file(p))) {
            if (span.compare(0, 8, "Error - ") != 0) continue;
            ++quoted;
            EXPECT_EQ(1u, messages.count(span)) << span << " is no message of the tool";
        }
    }
    EXPECT_NE(0u, quoted);
}

// The texts around the messages: the banner and the final message of a run,
// the usage line of a failed one, the version line and the causes on
// standard error, as the README and the manual page show them.
TEST(ConsoleTextPages, BannerUsageVersionAndCauses) {
    const std::string readme = page("README.md"), man = page("doc/varnel.1.in");
    const std::string readme_line = one_line(readme), man_line = one_line(man);
    const std::string usage = without_line_ends(varnel::kUsage);
    const std::string help_usage = std::string(varnel::kHelpText).substr(0, std::string(varnel::kHelpText).find('\n'));
    const std::string version = filled(varnel::kVersionText, "VERSION");
    const std::string version_line = without_line_ends(version.substr(version.find('\n') + 1));
    const Message cause = {{varnel::kCauseStart}, {"", "path"}, {varnel::kCauseReasonStart}, {"", "reason"}};
    const Message lost = {{varnel::kConsoleLostStart}, {"", "reason"}};
    const std::string first_done_line = std::string(varnel::kDone).substr(0, std::string(varnel::kDone).find('\n') + 1);
    const struct {
        const char* what;
        const std::string& page;
        std::string quoted;
    } cases[] = {
        {"README: a run as the quick start shows it", readme, "```\n" + std::string(varnel::kBanner) + varnel::kDone + "```"},
        {"README: the usage line", readme_line, "`" + usage + "`"},
        {"README: the usage of --help", readme, "```\n" + help_usage.substr(help_usage.find("varnel")) + "\n```"},
        {"README: the version line", readme_line, "`" + one_line(version_line) + "`"},
        {"README: the cause of a file error", readme, "`" + readme_form(cause) + "`"},
        {"README: the lost console", readme, "`" + readme_form(lost) + "`"},
        {"manual page: the example run", man, roff(varnel::kBanner) + first_done_line},
        {"manual page: the usage line", man_line, "\"" + roff(usage) + "\""},
        {"manual page: the version line", man_line, "\"" + roff(version_line) + "\""},
        {"manual page: the cause of a file error", man,
         ".RI \"" + std::string(varnel::kCauseStart) + "\" path \"" + varnel::kCauseReasonStart + "\" reason\n"},
        {"manual page: the lost console", man, ".RI \"" + std::string(varnel::kConsoleLostStart) + "\" reason"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(std::string::npos, c.page.find(c.quoted)) << c.quoted;
    }
}

} // namespace
} // namespace varnel_test
