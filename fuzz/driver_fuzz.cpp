// libFuzzer target: whole argument vectors through the command-line driver.
// Input: one byte whose value mod 5 is the argument count, then the arguments
// separated by NUL bytes. The output path never leaves a temporary folder: a
// non-empty third argument becomes FOLDER/out.inc, or FOLDER/missing/out.inc
// when its first byte is odd, so the run either writes there or fails to create.
// The status and the console text must be what the rules give, from a reading
// of the arguments built on strtol.
#include "driver.hpp"

#include <unistd.h>

#include <cerrno>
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

struct Expected {
    int status;
    std::string console;
};

Expected expected_run(const std::vector<std::string>& args) {
    auto fail = [](int status, const std::string& message) {
        return Expected{status, kBanner + std::string(kUsage) + message};
    };
    if (args.size() < 2) return fail(1, "Error - bad parameter count!\n");
    if (const int r = reading_of(args[0].c_str())) return fail(1 + r, "Error - invalid \"db0\" parameter value!\n");
    if (const int r = reading_of(args[1].c_str())) return fail(3 + r, "Error - invalid \"dbmax\" parameter value!\n");
    if (args.size() > 2 && (args[2].empty() || args[2].find("/missing/") != std::string::npos))
        return fail(6, "Error - can't create \"" + args[2] + "\" file!\n");
    return {0, kBanner + std::string("Done ...\n\n")};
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
    if (args.size() > 2 && !args[2].empty())
        args[2] = g_folder + ((args[2][0] & 1) ? "/missing/out.inc" : "/out.inc");

    std::vector<const char*> argv{"varnel"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::FILE* console = std::tmpfile();
    if (console == nullptr) std::abort();
    const int status = varnel::run_varnel(static_cast<int>(args.size() + 1), argv.data(), console);
    const std::string text = read_back(console);
    std::fclose(console);

    const Expected want = expected_run(args);
    if (status != want.status || text != want.console) std::abort();
    if (status == 0) {
        // The file is complete: 39 line ends, the last byte one of them.
        const std::string path = args.size() > 2 ? args[2] : "log.txt";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) std::abort();
        const std::string file = read_back(f);
        std::fclose(f);
        std::size_t lines = 0;
        for (char c : file) lines += c == '\n';
        if (lines != 39 || file.back() != '\n') std::abort();
        std::remove(path.c_str());
    }
    return 0;
}
