// libFuzzer target: whole argument vectors through the command-line driver.
// Input: one byte whose value mod 5 is the argument count and whose value / 5
// picks how writes fare (no limit, or a file size limit of 1, 1000 or 2061 bytes,
// all below the file's size, so the write fails) and whether an old file already
// lies at the path; then the arguments separated by NUL bytes. The output path
// never leaves a scratch folder: a non-empty third argument becomes
// FOLDER/out.inc, or FOLDER/missing/out.inc when its first byte is odd, and a
// two-argument run writes log.txt there. The status, the console text and the
// causes on the diagnostics stream must be what the rules give, from a reading of
// the arguments built on strtol; afterwards the folder holds no temporary file,
// a written file is complete and an old file that was not replaced is intact.
#include "driver.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The scratch folder of this process, an absolute path: libFuzzer's own paths
// (corpus, artifacts, the -jobs workers) stay relative to the folder it was started in.
std::string g_folder;

// 0: no limit; the others lie below the shortest file (2062 bytes, db0 = dbmax = 1280).
const rlim_t kSizeLimits[] = {0, 1, 1000, 2061};
const char kOldText[] = "old text\n";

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
    std::string diagnostics;
};

Expected expected_run(const std::vector<std::string>& args, bool writes_fail) {
    auto fail = [](int status, const std::string& message, const std::string& diagnostics = "") {
        return Expected{status, kBanner + std::string(kUsage) + message, diagnostics};
    };
    if (args.size() < 2) return fail(1, "Error - bad parameter count!\n");
    if (const int r = reading_of(args[0].c_str())) return fail(1 + r, "Error - invalid \"db0\" parameter value!\n");
    if (const int r = reading_of(args[1].c_str())) return fail(3 + r, "Error - invalid \"dbmax\" parameter value!\n");
    const std::string path = args.size() > 2 ? args[2] : "log.txt";
    if (path.empty() || path.find("/missing/") != std::string::npos)
        return fail(6, "Error - can't create \"" + path + "\" file!\n",
                    "varnel: " + path + ": " + std::strerror(ENOENT) + "\n");
    if (writes_fail)
        return fail(7, "Error - can't write \"" + path + "\" file!\n",
                    "varnel: " + path + ": " + std::strerror(EFBIG) + "\n");
    return {0, kBanner + std::string("Done ...\n\n"), ""};
}

std::string read_back(std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

std::string read_path(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "(missing)";
    const std::string text = read_back(f);
    std::fclose(f);
    return text;
}

// Names in the scratch folder other than . and ..
std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr) std::abort();
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
}

void remove_scratch_folder() {
    if (g_folder.empty()) return;
    for (const std::string& name : folder_entries()) std::remove((g_folder + "/" + name).c_str());
    rmdir(g_folder.c_str());
}

// Runs the driver with the scratch folder as working folder (for the default
// log.txt) and returns to libFuzzer's folder afterwards. A size limit, if any,
// holds only for the run, with SIGXFSZ ignored as the tool ignores it (libFuzzer
// catches it otherwise), so a write past the limit fails with EFBIG.
int run_in_folder(const std::vector<const char*>& argv, std::FILE* console, std::FILE* diagnostics, rlim_t limit) {
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back < 0 || chdir(g_folder.c_str()) != 0) std::abort();
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0) std::abort();
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &previous) != 0) std::abort();
    if (limit > 0) {
        const rlimit lim{limit, saved.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) std::abort();
    }
    const int status = varnel::run_varnel(static_cast<int>(argv.size() - 1), argv.data(), console, diagnostics);
    if (setrlimit(RLIMIT_FSIZE, &saved) != 0 || sigaction(SIGXFSZ, &previous, nullptr) != 0 || fchdir(back) != 0)
        std::abort();
    close(back);
    return status;
}

// Makes the scratch folder at the first input, so that a libFuzzer process that
// only starts -jobs workers, and leaves without running exit handlers, makes none.
void make_scratch_folder() {
    char templ[] = "/tmp/varnel-fuzz-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    g_folder = templ;
    std::atexit(remove_scratch_folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_folder.empty()) make_scratch_folder();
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
    const rlim_t limit = kSizeLimits[(data[0] / 5) % 4];
    const bool old_file = (data[0] / 20) % 2 != 0;

    // The file the run would write, found the way the driver names it.
    const std::string target = args.size() > 2 ? args[2] : g_folder + "/log.txt";
    if (old_file) {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        if (f != nullptr) {
            std::fputs(kOldText, f);
            std::fclose(f);
        }
    }
    const std::string before = read_path(target);

    std::vector<const char*> argv{"varnel"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::FILE* console = std::tmpfile();
    std::FILE* diagnostics = std::tmpfile();
    if (console == nullptr || diagnostics == nullptr) std::abort();
    const int status = run_in_folder(argv, console, diagnostics, limit);
    const std::string text = read_back(console);
    const std::string causes = read_back(diagnostics);
    std::fclose(console);
    std::fclose(diagnostics);

    const Expected want = expected_run(args, limit > 0);
    if (status != want.status || text != want.console || causes != want.diagnostics) std::abort();
    const std::string after = read_path(target);
    if (status == 0) {
        // The file is complete: 39 line ends, the last byte one of them.
        std::size_t lines = 0;
        for (char c : after) lines += c == '\n';
        if (lines != 39 || after.back() != '\n') std::abort();
    } else if (after != before) {
        std::abort(); // a failed run left the old file (or its absence) as it was
    }
    // Nothing else remains: no temporary file beside the target.
    std::remove(target.c_str());
    if (!folder_entries().empty()) std::abort();
    return 0;
}
