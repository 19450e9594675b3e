#include "driver.hpp"

#include "level_argument.hpp"
#include "options.hpp"
#include "../table/include_writer.hpp"

#include <filesystem>
#include <system_error>

namespace varnel {

namespace {

const char kDefaultPath[] = "log.txt";

const char kHelp[] =
    "usage: varnel [--format=avra|gas|c] db0 dbmax [path]\n"
    "\n"
    "Writes the constants and lookup tables for levels in 1/256 dB, y = 10*log10(x/db0^2).\n"
    "  db0, dbmax       square roots of x at 0 dB and at the highest level, 1280..65535\n"
    "  path             the file to write, created or replaced (default log.txt)\n"
    "  --format=NAME    avra: include file for avra (the default)\n"
    "                   gas:  GNU assembler source for avr-gcc, with avr/varnel_level.S\n"
    "                   c:    C99 source for include/varnel.h, with c/varnel_level.c\n"
    "  --help           print this text and exit\n"
    "  --version        print the banner and exit\n"
    "  --               ends the options\n"
    "\n"
    "Exit status: 0 written; 1 too few arguments; 2, 3 db0 unreadable, out of range;\n"
    "4, 5 the same for dbmax; 6 the file cannot be created; 7 it cannot be written;\n"
    "9 unknown option or format.\n";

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
    const Options options = read_options(argc, argv);
    switch (options.outcome) {
    case OptionsOutcome::help: std::fputs(kHelp, console); return status_done;
    case OptionsOutcome::version: return status_done;
    case OptionsOutcome::unknown_option:
        return fail(console, status_bad_option, "Error - unknown option \"%s\"!\n", options.unknown);
    case OptionsOutcome::unknown_format:
        return fail(console, status_bad_option, "Error - unknown format \"%s\"!\n", options.unknown);
    case OptionsOutcome::run: break;
    }
    // From here on the operands are read as if no option had been given.
    argc -= options.first_operand - 1;
    argv += options.first_operand - 1;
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
    write_include(out, db0.value, dbmax.value, options.format);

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
