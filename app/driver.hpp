// SPDX-License-Identifier: MIT
// The command-line run: banner, argument checks, the output file and the status.
#ifndef VARNEL_APP_DRIVER_HPP
#define VARNEL_APP_DRIVER_HPP

#include "run_status.hpp"

#include <cstdio>

namespace varnel {

// What a run ends with: its exit status, and whether it printed anything on the
// console (a quiet run that succeeded does not).
struct RunResult {
    int status;
    bool console_used;
};

// Runs the tool on argv ([options] db0 dbmax [path]), printing every message to
// console and the cause of a file error to diagnostics. Arguments after the
// path are ignored, unless spelled as an option.
RunResult run_varnel(int argc, const char* const* argv, std::FILE* console, std::FILE* diagnostics = stderr);

} // namespace varnel

#endif
