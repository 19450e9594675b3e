#include "driver.hpp"

#include "level_argument.hpp"
#include "../table/include_writer.hpp"

#include <filesystem>
#include <system_error>

namespace varnel {

namespace {

const char kDefaultPath[] = "log.txt";

void print_banner(std::FILE* console) {
    std::fputs("y=10*log10(x/xmax) function lookup generator by Orvelka,\n", console);
    std::fputs("version 1.00, 2012-03-29, orvelka@example.com.\n", console);
}

// Every error is the usage line, a blank line, then the message; returns the status.
int fail(std::FILE* console, int status, const char* message, const char* path = nullptr) {
    std::fputs("usage: varnel.exe db0 dbmax [path]\n\n", console);
    std::fprintf(console, message, path);
    return status;
}

// Removes a file left incomplete by a failed write, but only a regular file:
// a device, a pipe or a symbolic link at the path is never touched.
void remove_incomplete(const char* path) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular) {
        std::remove(path);
    }
}

} // namespace

int run_varnel(int argc, const char* const* argv, std::FILE* console) {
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
    std::FILE* out = std::fopen(path, "wt");
    if (out == nullptr) {
        return fail(console, status_cannot_create, "Error - can't create \"%s\" file!\n", path);
    }
    write_include(out, db0.value, dbmax.value);

    // The status tells what reached the file: a failed write, flush or close is
    // an error, and the incomplete file does not stay behind.
    bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0) failed = true;
    if (failed) {
        remove_incomplete(path);
        return fail(console, status_cannot_write, "Error - can't write \"%s\" file!\n", path);
    }

    std::fputs("Done ...\n\n", console);
    return status_done;
}

} // namespace varnel
