// SPDX-License-Identifier: MIT
// The user's pages (README.md, HACKING.md, doc/*.md): every relative link
// leads to a file that exists and every #anchor to a heading of its page, as
// GitHub names headings; and the pages name the version only where it is held
// to the project's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace varnel_test {
namespace {

// The page with what Markdown shows as code blanked out: fenced blocks (also
// indented in a list) and code spans, which may run over a line end. Every
// character keeps its place, so offsets and line numbers hold in both.
std::string prose_of(const std::string& text) {
    std::string out;
    bool fenced = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(' ');
        const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
        if (fence) fenced = !fenced;
        out += fence || fenced ? std::string(line.size(), ' ') : line;
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    // Code spans: a run of n backticks up to the next run of exactly n.
    std::string prose;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] != '`') {
            prose += out[i++];
            continue;
        }
        std::size_t n = out.find_first_not_of('`', i);
        if (n == std::string::npos) n = out.size();
        const std::string run = out.substr(i, n - i);
        std::size_t close = n;
        while ((close = out.find(run, close)) != std::string::npos &&
               (close + run.size() < out.size() && out[close + run.size()] == '`'))
            close = out.find_first_not_of('`', close);
        if (close == std::string::npos) {
            prose += run;
            i = n;
            continue;
        }
        for (std::size_t k = i; k < close + run.size(); ++k) prose += out[k] == '\n' ? '\n' : ' ';
        i = close + run.size();
    }
    return prose;
}

// GitHub's anchor of a heading: lower case, spaces to '-', every other
// character but letters, digits, '-' and '_' dropped (bytes of UTF-8 kept).
std::string anchor_of(const std::string& heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (c == ' ')
            anchor += '-';
        else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            anchor += static_cast<char>(std::tolower(c));
    }
    return anchor;
}

// The anchors of a page's headings; a heading that repeats an earlier one's
// anchor gets -1, -2, ... as on GitHub.
std::vector<std::string> anchors_of(const std::string& text) {
    static const std::regex heading(R"(^#{1,6} +(.*?)[ #]*$)");
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    const std::string prose = prose_of(text);
    std::size_t at = 0;
    while (at < prose.size()) {
        std::size_t end = prose.find('\n', at);
        if (end == std::string::npos) end = prose.size();
        // Code spans are blanked in the prose; the anchor is made of the
        // heading's own text, code included.
        std::smatch m;
        const std::string line = prose.substr(at, end - at);
        if (std::regex_match(line, heading)) {
            const std::string original = text.substr(at, end - at);
            std::regex_match(original, m, heading);
            const std::string base = anchor_of(m[1].str());
            const int count = seen[base]++;
            anchors.push_back(count == 0 ? base : base + "-" + std::to_string(count));
        }
        at = end + 1;
    }
    return anchors;
}

// What is wrong with the links of a page: one line "PAGE:LINE: TARGET: REASON"
// for each link that leads nowhere. Links to other sites are not followed.
std::vector<std::string> broken_links(const fs::path& page) {
    static const std::regex link(R"(\]\(([^)\s]+)(\s+"[^"]*")?\))");
    const std::string text = read_file(page);
    const std::string prose = prose_of(text);
    std::vector<std::string> broken;
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].str();
        if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0)
            continue;
        const auto line = 1 + std::count(prose.begin(), prose.begin() + it->position(0), '\n');
        const auto fault = [&](const std::string& reason) {
            broken.push_back(page.filename().string() + ":" + std::to_string(line) + ": " + target + ": " + reason);
        };
        const std::size_t hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path to = file.empty() ? page : page.parent_path() / file;
        if (!fs::exists(to)) {
            fault("no such file");
            continue;
        }
        if (hash == std::string::npos) continue;
        if (to.extension() != ".md") {
            fault("an anchor into a file without headings");
            continue;
        }
        const std::vector<std::string> anchors = anchors_of(read_file(to));
        if (std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)) == anchors.end())
            fault("no such heading");
    }
    return broken;
}

// README.md, HACKING.md and every page of doc/.
std::vector<fs::path> user_pages() {
    const fs::path source = VARNEL_SOURCE_DIR;
    std::vector<fs::path> pages = {source / "README.md", source / "HACKING.md"};
    for (const auto& entry : fs::directory_iterator(source / "doc"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    std::sort(pages.begin() + 2, pages.end());
    return pages;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(DocLinks, EveryLinkLeadsToAFileAndAHeadingThatExist) {
    std::vector<std::string> broken;
    for (const fs::path& page : user_pages()) {
        const std::vector<std::string> of_page = broken_links(page);
        broken.insert(broken.end(), of_page.begin(), of_page.end());
    }
    EXPECT_EQ("", joined(broken));
}

// Each page of doc/ is found from the README, in one step.
TEST(DocLinks, TheReadmeLinksEveryPageOfDoc) {
    const std::string readme = prose_of(read_file(fs::path(VARNEL_SOURCE_DIR) / "README.md"));
    for (const fs::path& page : user_pages()) {
        if (page.parent_path().filename() != "doc") continue;
        EXPECT_NE(std::string::npos, readme.find("](doc/" + page.filename().string()))
            << page.filename() << " is linked from no line of README.md";
    }
}

struct LinkCase {
    const char* reason;
    const char* page;  // the page whose links are checked, a.md
    const char* other; // b.md beside it
    const char* fault; // the reason reported, "" for none
};

// The check itself: it reports what leads nowhere and nothing else.
TEST(DocLinks, TheCheckFindsWhatLeadsNowhere) {
    const LinkCase cases[] = {
        {"a page that exists", "see [b](b.md)\n", "# B\n", ""},
        {"a page that does not exist", "see [c](c.md)\n", "# B\n", "c.md: no such file"},
        {"a heading of the other page", "[b](b.md#from-c-or-c-with-avr-gcc)\n", "## From C or C++ with avr-gcc\n",
         ""},
        {"punctuation and code in a heading", "[b](b.md#the-page-how-varnel_level-is-built)\n",
         "# The page: how `varnel_level` is built\n", ""},
        {"a heading the other page lacks", "[b](b.md#installing)\n", "# Install\n", "no such heading"},
        {"a heading of the same page", "# Top\n\n[up](#top)\n", "", ""},
        {"a heading the same page lacks", "# Top\n\n[up](#bottom)\n", "", "#bottom: no such heading"},
        {"a heading after a code block", "```c\nint x;\n```\n\n[down](#after)\n\n## After\n", "", ""},
        {"a repeated heading gets -1", "[b](b.md#cost-1)\n", "## Cost\n\n## Cost\n", ""},
        {"no -1 without a repeat", "[b](b.md#cost-1)\n", "## Cost\n", "no such heading"},
        {"a heading in a code block is no heading", "[b](b.md#include-varnelh)\n", "```c\n#include varnel.h\n```\n",
         "no such heading"},
        {"a link in a code block is not followed", "```md\n[c](c.md)\n```\n", "", ""},
        {"a link in a code span is not followed", "`[c](c.md)` and ``a `[c](c.md)` b``\n", "", ""},
        {"a link after a code span over a line end", "`a\nb` [c](c.md)\n", "", "a.md:2: c.md: no such file"},
        {"link text over a line end", "see [the\nother](c.md)\n", "", "c.md: no such file"},
        {"an image", "![plot](plot.png)\n", "", "plot.png: no such file"},
        {"an anchor into a file that does not exist", "[l](b.txt#x)\n", "", "b.txt#x: no such file"},
        {"a link to another site is not followed", "[w](https://example.com/c.md)\n", "", ""},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        write_file(dir.path() / "a.md", c.page);
        write_file(dir.path() / "b.md", c.other);
        const std::string broken = joined(broken_links(dir.path() / "a.md"));
        if (*c.fault == '\0')
            EXPECT_EQ("", broken);
        else
            EXPECT_NE(std::string::npos, broken.find(c.fault)) << broken;
    }
    TempDir dir;
    write_file(dir.path() / "a.md", "[t](b.txt#x)\n");
    write_file(dir.path() / "b.txt", "x\n");
    EXPECT_EQ("a.md:1: b.txt#x: an anchor into a file without headings\n", joined(broken_links(dir.path() / "a.md")));
}

// The groups of scripts/packages: name -> packages.
std::map<std::string, std::vector<std::string>> package_groups() {
    std::map<std::string, std::vector<std::string>> groups;
    std::istringstream in(read_file(fs::path(VARNEL_SOURCE_DIR) / "scripts/packages"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(": ");
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        std::istringstream words(line.substr(colon + 2));
        for (std::string w; words >> w;) groups[line.substr(0, colon)].push_back(w);
    }
    return groups;
}

// Where a page lists packages of groups of scripts/packages ("the group
// `windows` of `scripts/packages`: `wine`, ..."), one line for each package
// that no group it names holds, or for a group that does not exist.
std::vector<std::string> packages_not_in_their_group(const std::string& text,
                                                     const std::map<std::string, std::vector<std::string>>& groups) {
    static const std::regex mention(R"(groups? ((`[a-z0-9-]+`(,? and |, | or )?)+) of `scripts/packages`: ([^).]*))");
    static const std::regex span(R"(`([^`]+)`)");
    std::vector<std::string> faults;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mention); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> allowed;
        const std::string names = (*it)[1].str(), listed = (*it)[4].str();
        for (auto g = std::sregex_iterator(names.begin(), names.end(), span); g != std::sregex_iterator(); ++g) {
            const auto group = groups.find((*g)[1].str());
            if (group == groups.end()) {
                faults.push_back("no group " + (*g)[1].str());
                continue;
            }
            allowed.insert(allowed.end(), group->second.begin(), group->second.end());
        }
        for (auto p = std::sregex_iterator(listed.begin(), listed.end(), span); p != std::sregex_iterator(); ++p)
            if (std::find(allowed.begin(), allowed.end(), (*p)[1].str()) == allowed.end())
                faults.push_back((*p)[1].str() + " is in no group of " + names);
    }
    return faults;
}

// The packages a page lists for a group are that group's: a package renamed or
// dropped in scripts/packages fails here until the page follows.
TEST(DocPackages, ThePagesListOnlyPackagesOfTheGroupTheyName) {
    const auto groups = package_groups();
    ASSERT_FALSE(groups.empty());
    for (const fs::path& page : user_pages()) {
        SCOPED_TRACE(page.filename().string());
        EXPECT_EQ("", joined(packages_not_in_their_group(read_file(page), groups)));
    }
    // The check itself.
    const std::map<std::string, std::vector<std::string>> two = {{"a", {"p", "q"}}, {"b", {"r"}}};
    const struct {
        const char* text;
        const char* faults;
    } cases[] = {
        {"(the group `a` of `scripts/packages`: `p`,\n`q`)", ""},
        {"the groups `a` and `b` of `scripts/packages`: `r` and `p`.", ""},
        {"(the group `a` of `scripts/packages`: `p`, `r`)", "r is in no group of `a`\n"},
        {"(the group `c` of `scripts/packages`: `p`)", "no group c\np is in no group of `c`\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.faults, joined(packages_not_in_their_group(c.text, two))) << c.text;
}

// Each package that scripts/tool-packages names for a missing tool is one the
// scripts install: it is in a group of scripts/packages.
TEST(ToolPackages, EachIsInAGroupOfScriptsPackages) {
    const auto groups = package_groups();
    std::istringstream in(read_file(fs::path(VARNEL_SOURCE_DIR) / "scripts/tool-packages"));
    int pairs = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string tool, package, rest;
        words >> tool >> package;
        EXPECT_FALSE(package.empty() || (words >> rest)) << "not NAME PACKAGE: " << line;
        ++pairs;
        bool found = false;
        for (const auto& group : groups)
            found = found || std::find(group.second.begin(), group.second.end(), package) != group.second.end();
        EXPECT_TRUE(found) << package << " (for " << tool << ") is in no group of scripts/packages";
    }
    EXPECT_NE(0, pairs);
}

// The README's list of what `cmake --install` puts into share/varnel/ names
// every file of VARNEL_ROUTINE_FILES (CMakeLists.txt), so that a routine file
// added to the install is added to the user's page too.
TEST(DocRoutineFiles, TheReadmeNamesEveryInstalledRoutineFile) {
    const std::string readme = read_file(fs::path(VARNEL_SOURCE_DIR) / "README.md");
    const std::size_t start = readme.find("\n## Installing\n");
    ASSERT_NE(std::string::npos, start);
    const std::string installing = readme.substr(start, readme.find("\n## ", start + 1) - start);
    std::istringstream files(VARNEL_ROUTINE_FILES);
    int named = 0;
    for (std::string file; files >> file;) {
        const std::string name = file.substr(file.rfind('/') + 1);
        EXPECT_NE(std::string::npos, installing.find("`" + name + "`")) << name << " is installed, and not named";
        ++named;
    }
    EXPECT_NE(0, named);
}

// The pages and the files configured from the version name it only through
// "this version", VERSION in file names, or the examples that need a number
// (find_package, Meson's dependency), which must be the project's major.minor.
TEST(DocVersion, ThePagesNameTheVersionOnlyWhereItIsTheProjects) {
    const std::string version = VARNEL_VERSION;
    const std::string major_minor = version.substr(0, version.rfind('.'));
    static const std::regex in_file_name(R"(varnel[-_][0-9])");
    static const std::regex example(R"((find_package\(varnel|version: '>=) *([0-9][0-9.]*))");
    std::vector<fs::path> files = user_pages();
    files.push_back(fs::path(VARNEL_SOURCE_DIR) / "doc/varnel.1.in");
    files.push_back(fs::path(VARNEL_SOURCE_DIR) / "cmake/varnelConfig.cmake.in");
    bool find_package_seen = false;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string text = read_file(file);
        EXPECT_EQ(std::string::npos, text.find(version)) << "the version spelled out";
        std::smatch m;
        if (std::regex_search(text, m, in_file_name))
            ADD_FAILURE() << "a file name with a version: " << text.substr(m.position(0), 40);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), example); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ(major_minor, (*it)[2].str()) << (*it)[0].str();
            find_package_seen = find_package_seen || (*it)[1].str() == "find_package(varnel";
        }
    }
    // The CMake page's examples ask for a version; the check above saw them.
    EXPECT_TRUE(find_package_seen);
}

} // namespace
} // namespace varnel_test
