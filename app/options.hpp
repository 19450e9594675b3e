// SPDX-License-Identifier: MIT
// The options that may stand before db0: the output format, quiet, help and
// version.
#ifndef VARNEL_APP_OPTIONS_HPP
#define VARNEL_APP_OPTIONS_HPP

#include "../table/include_writer.hpp"

namespace varnel {

enum class OptionsOutcome { run, help, version, unknown_option, unknown_format, option_after_operands };

struct Options {
    OptionsOutcome outcome = OptionsOutcome::run;
    OutputFormat format = OutputFormat::avra;
    bool quiet = false;            // --quiet: nothing on the console when the run succeeds
    int first_operand = 1;         // argv index of db0 when the outcome is run
    const char* unknown = nullptr; // the unknown option, format name or misplaced option, as typed
};

// Reads the options from argv[1] on, left to right, and stops at the first
// argument that is not one: only an argument that begins with "--" and a letter
// is an option, and "--" alone ends the options (it is not an operand itself).
// --format=NAME or --format NAME chooses avra, gas or c (the last one counts);
// --help and --version end the reading at once, as does the first unknown
// option or format. --format without a name is an unknown format "".
// Afterwards an argument after db0 spelled as one of the options (--help,
// --version, --quiet, --format or --format=...) gives option_after_operands:
// options go before db0, and such a word is no path. Other arguments after db0,
// "--out.txt" among them, are operands.
Options read_options(int argc, const char* const* argv);

} // namespace varnel

#endif
