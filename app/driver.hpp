// SPDX-License-Identifier: MIT
// The command-line run: banner, argument checks, the output file and the status.
#ifndef VARNEL_APP_DRIVER_HPP
#define VARNEL_APP_DRIVER_HPP

#include <cstdio>

namespace varnel {

// Exit statuses of the tool, one for each check that can fail.
enum RunStatus {
    status_done = 0,
    status_bad_count = 1,
    status_db0_unreadable = 2,
    status_db0_out_of_range = 3,
    status_dbmax_unreadable = 4,
    status_dbmax_out_of_range = 5,
    status_cannot_create = 6,
    status_cannot_write = 7,
    status_console_lost = 8,
    status_bad_option = 9,
};

// What --help prints after the banner: the usage with the options, the formats,
// the folder of the routine files and the exit statuses.
extern const char kHelpText[];

// What --version prints: "varnel VERSION", then the generator whose files it writes.
extern const char kVersionText[];

// Runs the tool on argv ([options] db0 dbmax [path]), printing every message to
// console and the cause of a file error to diagnostics, and returns the exit
// status. Arguments after the path are ignored, unless spelled as an option.
int run_varnel(int argc, const char* const* argv, std::FILE* console, std::FILE* diagnostics = stderr);

} // namespace varnel

#endif
