// libFuzzer target: whole argument vectors through the command-line driver.
// Input: one byte whose value mod 5 is the argument count, then the arguments
// separated by NUL bytes. The output path never leaves a temporary folder: a
// non-empty path argument (the third after the options) becomes FOLDER/out.inc,
// or FOLDER/missing/out.inc when its first byte is odd, so the run either writes
// there or fails to create; so does any later argument with a slash in it.
// The status and the console text must be what the rules give, from a reading
// of the arguments built on strtol.
#include "driver.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_folder;

const char kBanner[] =
    "y=10*log10(x/xmax) function lookup generator by Orvelka,\n"
    "version 1.00, 2012-03-29, orvelka@example.com.\n";
const char kUsage[] = "usage: varnel.exe db0 dbmax [path]\n\n";

// 0: a value in range, 1: no digits, 2: out of range.
int reading_of(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return 1;
    return (errno == ERANGE || v < 1280 || v > 65535) ? 2 : 0;
}

bool option_like(const std::string& a) {
    return a.size() > 2 && a[0] == '-' && a[1] == '-' &&
           ((a[2] >= 'a' && a[2] <= 'z') || (a[2] >= 'A' && a[2] <= 'Z'));
}

struct Expected {
    int status;
    std::string console;
    bool prefix = false;    // console is only the start of the text (help)
    std::size_t first = 0;  // index of db0 among the arguments
    std::size_t lines = 39; // line ends of the file in the chosen format
};

Expected expected_run(std::vector<std::string> args) {
    auto option_fail = [](int status, const std::string& message) {
        return Expected{status, kBanner + std::string(kUsage) + message};
    };
    // Options: before db0, "--" and a letter; "--" alone ends them.
    std::size_t first = 0, lines = 39;
    for (; first < args.size(); ++first) {
        const std::string& a = args[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (!option_like(a)) break;
        if (a == "--help")
            return {0, kBanner + std::string("usage: varnel [--format=avra|gas|c] db0 dbmax [path]\n"), true};
        if (a == "--version") return {0, kBanner};
        std::string name;
        if (a.compare(0, 9, "--format=") == 0) {
            name = a.substr(9);
        } else if (a == "--format") {
            name = first + 1 < args.size() ? args[++first] : "";
        } else {
            return option_fail(9, "Error - unknown option \"" + a + "\"!\n");
        }
        if (name != "avra" && name != "gas" && name != "c")
            return option_fail(9, "Error - unknown format \"" + name + "\"!\n");
        lines = name == "gas" ? 59 : name == "c" ? 46 : 39;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min(first, args.size())));
    Expected done = {0, kBanner + std::string("Done ...\n\n"), false, first, lines};
    auto fail = [&](int status, const std::string& message) {
        Expected e = done;
        e.status = status;
        e.console = kBanner + std::string(kUsage) + message;
        return e;
    };
    if (args.size() < 2) return fail(1, "Error - bad parameter count!\n");
    if (const int r = reading_of(args[0].c_str())) return fail(1 + r, "Error - invalid \"db0\" parameter value!\n");
    if (const int r = reading_of(args[1].c_str())) return fail(3 + r, "Error - invalid \"dbmax\" parameter value!\n");
    if (args.size() > 2 && (args[2].empty() || args[2].find("/missing/") != std::string::npos))
        return fail(6, "Error - can't create \"" + args[2] + "\" file!\n");
    return done;
}

std::string read_back(std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char templ[] = "/tmp/varnel-fuzz-XXXXXX";
    if (mkdtemp(templ) == nullptr || chdir(templ) != 0) std::abort();
    g_folder = templ; // log.txt of two-argument runs lands here too
    std::atexit([] { rmdir(g_folder.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 5;
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 1; i < size && args.size() < count; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < count) args.push_back(current);
    auto confine = [](std::string& path) { path = g_folder + ((path[0] & 1) ? "/missing/out.inc" : "/out.inc"); };
    for (std::size_t i = 2; i < args.size(); ++i)
        if (args[i].find('/') != std::string::npos) confine(args[i]);
    const std::size_t path_at = expected_run(args).first + 2; // the options do not depend on it
    if (path_at < args.size() && !args[path_at].empty()) confine(args[path_at]);

    std::vector<const char*> argv{"varnel"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::FILE* console = std::tmpfile();
    if (console == nullptr) std::abort();
    const int status = varnel::run_varnel(static_cast<int>(args.size() + 1), argv.data(), console);
    const std::string text = read_back(console);
    std::fclose(console);

    const Expected want = expected_run(args);
    if (status != want.status) std::abort();
    if (want.prefix ? text.compare(0, want.console.size(), want.console) != 0 : text != want.console) std::abort();
    if (status == 0 && text.size() >= 10 && text.compare(text.size() - 10, 10, "Done ...\n\n") == 0) {
        // The file is complete: all its line ends, the last byte one of them.
        const std::string path = args.size() > want.first + 2 ? args[want.first + 2] : "log.txt";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) std::abort();
        const std::string file = read_back(f);
        std::fclose(f);
        std::size_t lines = 0;
        for (char c : file) lines += c == '\n';
        if (lines != want.lines || file.back() != '\n') std::abort();
        std::remove(path.c_str());
    }
    return 0;
}
