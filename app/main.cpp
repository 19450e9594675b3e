// SPDX-License-Identifier: MIT
// varnel: writes an AVR assembler include file of decibel lookup tables.
#include "driver.hpp"
#include "options.hpp"
#include "standard_streams.hpp"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    const bool console_was_closed = varnel::fill_closed_standard_streams();
    // Past a file size limit a write then fails with EFBIG, which the run
    // reports, instead of the process being killed mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    const int status = varnel::run_varnel(argc, argv, stdout, stderr);
    // A quiet run that succeeded had nothing to say, so a closed console lost nothing.
    const varnel::Options options = varnel::read_options(argc, argv);
    const bool quiet_success =
        status == varnel::status_done && options.outcome == varnel::OptionsOutcome::run && options.quiet;
    return varnel::close_console(status, console_was_closed && !quiet_success);
}
