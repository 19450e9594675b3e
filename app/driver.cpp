#include "driver.hpp"

#include "include_writer.hpp"
#include "level_argument.hpp"
#include "output_file.hpp"

#include <cstring>

namespace varnel {

namespace {

const char kDefaultPath[] = "log.txt";

void print_banner(std::FILE* console) {
    std::fputs("y=10*log10(x/xmax) function lookup generator by Orvelka,\n", console);
    std::fputs("version 1.00, 2012-03-29, orvelka@example.com.\n", console);
}

// Every error is the usage line, a blank line, then the message; returns the status.
int fail(std::FILE* console, int status, const char* message) {
    std::fputs("usage: varnel.exe db0 dbmax [path]\n\n", console);
    std::fputs(message, console);
    return status;
}

// Writes a path so that no byte of it can start a line or drive a terminal:
// control bytes and DEL as \n, \t or \xHH, a backslash doubled, the rest as it is.
void write_escaped(std::FILE* stream, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        if (*p == '\\') {
            std::fputs("\\\\", stream);
        } else if (*p == '\n') {
            std::fputs("\\n", stream);
        } else if (*p == '\t') {
            std::fputs("\\t", stream);
        } else if (*p < 0x20 || *p == 0x7f) {
            std::fprintf(stream, "\\x%02x", static_cast<unsigned>(*p));
        } else {
            std::fputc(*p, stream);
        }
    }
}

// The file errors: the usage line and "Error - can't ACTION "PATH" file!" on the
// console, and the cause as "varnel: PATH: REASON" on the diagnostics stream.
int fail_on_file(std::FILE* console, std::FILE* diagnostics, int status, const char* action, const char* path,
                 int err) {
    fail(console, status, "Error - can't ");
    std::fputs(action, console);
    std::fputs(" \"", console);
    write_escaped(console, path);
    std::fputs("\" file!\n", console);
    std::fputs("varnel: ", diagnostics);
    write_escaped(diagnostics, path);
    std::fputs(": ", diagnostics);
    std::fputs(std::strerror(err), diagnostics);
    std::fputc('\n', diagnostics);
    return status;
}

} // namespace

int run_varnel(int argc, const char* const* argv, std::FILE* console, std::FILE* diagnostics) {
    print_banner(console);
    if (argc < 3) return fail(console, status_bad_count, "Error - bad parameter count!\n");

    const LevelArgument db0 = read_level_argument(argv[1]);
    if (db0.outcome != LevelOutcome::value) {
        return fail(console,
                    db0.outcome == LevelOutcome::unreadable ? status_db0_unreadable
                                                            : status_db0_out_of_range,
                    "Error - invalid \"db0\" parameter value!\n");
    }
    const LevelArgument dbmax = read_level_argument(argv[2]);
    if (dbmax.outcome != LevelOutcome::value) {
        return fail(console,
                    dbmax.outcome == LevelOutcome::unreadable ? status_dbmax_unreadable
                                                              : status_dbmax_out_of_range,
                    "Error - invalid \"dbmax\" parameter value!\n");
    }

    const char* path = argc > 3 ? argv[3] : kDefaultPath;
    OutputFile out;
    if (const int err = open_output(out, path)) {
        return fail_on_file(console, diagnostics, status_cannot_create, "create", path, err);
    }
    write_include(out.stream, db0.value, dbmax.value);

    // "Done" only once the whole text is at the path; a failed write, flush,
    // sync or close leaves the old file as it was.
    if (const int err = commit_output(out)) {
        return fail_on_file(console, diagnostics, status_cannot_write, "write", path, err);
    }

    std::fputs("Done ...\n\n", console);
    return status_done;
}

} // namespace varnel
