// SPDX-License-Identifier: MIT
// varnel: writes the constants and lookup tables for levels in decibels, as an
// avra include file, GNU assembler or C source.
#include "driver.hpp"
#include "standard_streams.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    const bool console_was_closed = varnel::fill_closed_standard_streams();
    varnel::let_oversized_writes_fail();
    const varnel::RunResult run = varnel::run_varnel(argc, argv, stdout, stderr);
    // A run that had nothing to say lost nothing on a closed console.
    return varnel::close_console(run.status, console_was_closed && run.console_used);
}
