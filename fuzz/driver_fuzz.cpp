// SPDX-License-Identifier: MIT
// libFuzzer target: whole argument vectors through the command-line driver.
// Input: one byte whose value mod 5 is the argument count and whose value / 5
// picks how writes fare in a run that writes a file (no limit, or a file size
// limit of 1 byte, half the file or one byte less than the file, the file's
// size taken from the generator for the run's own db0, dbmax and format, so
// the write fails) and whether an old
// file already lies at the path; then the arguments separated by NUL bytes. The output path
// never leaves a scratch folder: a non-empty path argument (the third after the
// options) becomes FOLDER/out.inc, or FOLDER/missing/out.inc when its first byte
// is odd, so does any later argument with a slash in it, and a run without a
// path writes log.txt there. The status, the console text and the causes on the
// diagnostics stream must be what the rules give, from a reading of the options
// and of the arguments built on strtol; afterwards the folder holds no temporary
// file, a written file is complete in the chosen format and an old file that was
// not replaced is intact.
#include "console_text.hpp"
#include "driver.hpp"
#include "include_writer.hpp"
#include "routine_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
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

// How a run's writes fare: no limit, or a file size limit below the size of the
// very file the run writes.
enum class Limit { none, one_byte, half, one_short };
const Limit kLimits[] = {Limit::none, Limit::one_byte, Limit::half, Limit::one_short};
const char kOldText[] = "old text\n";

using varnel::kBanner;
using varnel::kUsage;
const std::size_t kNone = static_cast<std::size_t>(-1);

// 0: a value in range, 1: no digits, 2: out of range.
int reading_of(const char* text, long* value = nullptr) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (value != nullptr) *value = v;
    if (end == text) return 1;
    return (errno == ERANGE || v < 1280 || v > 65535) ? 2 : 0;
}

bool names_an_option(const std::string& a) {
    return a == "--help" || a == "--version" || a == "--quiet" || a == "--format" || a.compare(0, 9, "--format=") == 0;
}

// The size of the file the generator writes for db0, dbmax and format.
rlim_t file_size(long db0, long dbmax, varnel::OutputFormat format) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    varnel::write_include(f, static_cast<std::int32_t>(db0), static_cast<std::int32_t>(dbmax), format);
    const long size = std::ftell(f);
    std::fclose(f);
    return static_cast<rlim_t>(size);
}

bool option_like(const std::string& a) {
    return a.size() > 2 && a[0] == '-' && a[1] == '-' &&
           ((a[2] >= 'a' && a[2] <= 'z') || (a[2] >= 'A' && a[2] <= 'Z'));
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 (a stray
// byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_length(const std::string& text, std::size_t i) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    const unsigned second = static_cast<unsigned char>(text[i + 1]);
    const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    return length;
}

// Whether the code point of a UTF-8 sequence drives a terminal: a C1 control,
// a mark that reorders what follows (U+061C, U+200E, U+200F, an embedding,
// override or isolate) or a line or paragraph separator (U+2028, U+2029).
bool terminal_control(const std::string& sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(sequence[i])); };
    unsigned code = 0;
    if (sequence.size() == 2) {
        code = (byte(0) & 0x1fu) << 6 | (byte(1) & 0x3fu);
    } else if (sequence.size() == 3) {
        code = (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
    }
    return (code >= 0x80 && code <= 0x9f) || code == 0x61c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        char h[5];
        std::snprintf(h, sizeof h, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        out += h;
    }
    return out;
}

// Typed text as the messages show it: control bytes, DEL and raw C1 bytes as
// \n, \t or \xHH, those terminal controls in UTF-8 as \xHH for each
// byte, a backslash doubled, every other byte as it is.
std::string escaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (const std::size_t length = utf8_length(text, i)) {
            const std::string sequence = text.substr(i, length);
            out += terminal_control(sequence) ? hex(sequence) : sequence;
            i += length;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
            out += hex(text.substr(i, 1));
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out;
}

struct Expected {
    int status;
    std::string console;
    std::string diagnostics;
    std::size_t first = kNone; // index of db0 among the arguments; kNone when an option ends the run
    std::size_t lines = 39;    // line ends of the file in the chosen format
    bool writes = false;       // the run puts a whole new file at the path
    rlim_t size = 0;           // the size of that file
};

Expected expected_run(std::vector<std::string> args, bool writes_fail) {
    auto option_end = [](int status, const std::string& console) { return Expected{status, console, ""}; };
    auto option_fail = [&](const std::string& message) {
        return option_end(9, kBanner + std::string(kUsage) + message);
    };
    // Options: before db0, "--" and a letter; "--" alone ends them.
    std::size_t first = 0, lines = 39;
    bool quiet = false;
    varnel::OutputFormat format = varnel::OutputFormat::avra;
    for (; first < args.size(); ++first) {
        const std::string& a = args[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (!option_like(a)) break;
        if (a == "--help") {
            char folder[4096];
            std::string help = varnel::kHelpText;
            help.replace(help.find("%s"), 2, escaped(varnel::routine_folder(folder, sizeof folder)));
            return option_end(0, kBanner + help);
        }
        if (a == "--version") {
            std::string version = varnel::kVersionText;
            return option_end(0, version.replace(version.find("%s"), 2, VARNEL_VERSION));
        }
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        std::string name;
        if (a.compare(0, 9, "--format=") == 0) {
            name = a.substr(9);
        } else if (a == "--format") {
            name = first + 1 < args.size() ? args[++first] : "";
        } else {
            return option_fail(varnel::kUnknownOptionStart + escaped(a) + varnel::kQuotedEnd);
        }
        if (name != "avra" && name != "gas" && name != "c")
            return option_fail(varnel::kUnknownFormatStart + escaped(name) + varnel::kQuotedEnd);
        lines = name == "gas" ? 61 : name == "c" ? 47 : 39;
        format = name == "gas" ? varnel::OutputFormat::gas : name == "c" ? varnel::OutputFormat::c
                                                                          : varnel::OutputFormat::avra;
    }
    // No option may follow db0.
    for (std::size_t i = first + 1; i < args.size(); ++i)
        if (names_an_option(args[i])) return option_fail(varnel::kOptionAfterDb0Start + escaped(args[i]) + varnel::kQuotedEnd);
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min(first, args.size())));
    Expected done = {0, quiet ? std::string() : kBanner + std::string(varnel::kDone), "", first, lines, true};
    auto fail = [&](int status, const std::string& message, const std::string& diagnostics = "") {
        Expected e = done;
        e.status = status;
        e.console = kBanner + std::string(kUsage) + message;
        e.diagnostics = diagnostics;
        e.writes = false;
        return e;
    };
    if (args.size() < 2) return fail(1, varnel::kBadCountMessage);
    long db0 = 0, dbmax = 0;
    if (const int r = reading_of(args[0].c_str(), &db0))
        return fail(1 + r, varnel::kInvalidDb0Message);
    if (const int r = reading_of(args[1].c_str(), &dbmax))
        return fail(3 + r, varnel::kInvalidDbmaxMessage);
    done.size = file_size(db0, dbmax, format);
    const std::string path = escaped(args.size() > 2 ? args[2] : "log.txt");
    if (path.empty() || path.find("/missing/") != std::string::npos)
        return fail(6, varnel::kFileErrorStart + std::string(varnel::kCreateAction) + varnel::kFilePathStart + path + varnel::kFileErrorEnd,
                    varnel::kCauseStart + path + varnel::kCauseReasonStart + std::strerror(ENOENT) + "\n");
    if (writes_fail)
        return fail(7, varnel::kFileErrorStart + std::string(varnel::kWriteAction) + varnel::kFilePathStart + path + varnel::kFileErrorEnd,
                    varnel::kCauseStart + path + varnel::kCauseReasonStart + std::strerror(EFBIG) + "\n");
    return done;
}

// A stream into memory, which no file size limit touches, so that a message of
// any length arrives whole.
struct MemoryStream {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    // Closes the stream and returns what was written.
    std::string text() {
        std::fclose(stream);
        std::string t(data, size);
        std::free(data);
        return t;
    }
};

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
    const int status =
        varnel::run_varnel(static_cast<int>(argv.size() - 1), argv.data(), console, diagnostics).status;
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
    auto confine = [](std::string& path) { path = g_folder + ((path[0] & 1) ? "/missing/out.inc" : "/out.inc"); };
    for (std::size_t i = 2; i < args.size(); ++i)
        if (args[i].find('/') != std::string::npos) confine(args[i]);
    // Where the options put the path; the options do not depend on it.
    const std::size_t first = expected_run(args, false).first;
    const std::size_t path_at = first == kNone ? kNone : first + 2;
    if (path_at < args.size() && !args[path_at].empty()) confine(args[path_at]);
    // A size limit only for a run that writes a file: the limit is about the file.
    const Limit limit_kind = expected_run(args, false).writes ? kLimits[(data[0] / 5) % 4] : Limit::none;
    const rlim_t file = expected_run(args, false).size;
    const rlim_t limit = limit_kind == Limit::none ? 0
                         : limit_kind == Limit::one_byte || file < 2 ? 1
                         : limit_kind == Limit::half                ? file / 2
                                                                    : file - 1;
    const bool old_file = (data[0] / 20) % 2 != 0;

    // The file the run would write, found the way the driver names it.
    const std::string target = path_at < args.size() ? args[path_at] : g_folder + "/log.txt";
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

    MemoryStream console, diagnostics;
    if (console.stream == nullptr || diagnostics.stream == nullptr) std::abort();
    const int status = run_in_folder(argv, console.stream, diagnostics.stream, limit);
    const std::string text = console.text();
    const std::string causes = diagnostics.text();

    const Expected want = expected_run(args, limit > 0);
    if (status != want.status || text != want.console || causes != want.diagnostics) std::abort();
    const std::string after = read_path(target);
    if (want.writes) {
        // The file is complete: all its line ends, the last byte one of them.
        std::size_t lines = 0;
        for (char c : after) lines += c == '\n';
        if (lines != want.lines || after.empty() || after.back() != '\n') std::abort();
    } else if (after != before) {
        std::abort(); // a run that wrote nothing left the old file (or its absence) as it was
    }
    // Nothing else remains: no temporary file beside the target.
    std::remove(target.c_str());
    if (!folder_entries().empty()) std::abort();
    return 0;
}
