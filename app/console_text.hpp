// SPDX-License-Identifier: MIT
// The texts the tool prints on the console and on standard error, each written
// once: the driver and the close of standard output print them, and whatever
// shows the tool's messages elsewhere takes them from here (the tests, the
// fuzzer, the page; tests/console_text_pages_test.cpp holds the README and the
// manual page to them). The banner, the usage line and the messages of
// statuses 1 to 6 are those of the generator whose files varnel writes, to the
// byte.
#ifndef VARNEL_APP_CONSOLE_TEXT_HPP
#define VARNEL_APP_CONSOLE_TEXT_HPP

namespace varnel {

inline constexpr char kBanner[] =
    "y=10*log10(x/xmax) function lookup generator by Orvelka,\n"
    "version 1.00, 2012-03-29, orvelka@example.com.\n";
inline constexpr char kUsage[] = "usage: varnel.exe db0 dbmax [path]\n\n";
inline constexpr char kDone[] = "Done ...\n\n";

// The message of each failed check, printed after the usage line.
inline constexpr char kBadCountMessage[] = "Error - bad parameter count!\n";
inline constexpr char kInvalidDb0Message[] = "Error - invalid \"db0\" parameter value!\n";
inline constexpr char kInvalidDbmaxMessage[] = "Error - invalid \"dbmax\" parameter value!\n";

// The file errors read "Error - can't ACTION "PATH" file!", ACTION create (status 6)
// or write (status 7), PATH escaped.
inline constexpr char kFileErrorStart[] = "Error - can't ";
inline constexpr char kCreateAction[] = "create";
inline constexpr char kWriteAction[] = "write";
inline constexpr char kFilePathStart[] = " \"";
inline constexpr char kFileErrorEnd[] = "\" file!\n";

// On standard error, the cause of a file error: "varnel: PATH: REASON", PATH
// escaped, REASON the system's text.
inline constexpr char kCauseStart[] = "varnel: ";
inline constexpr char kCauseReasonStart[] = ": ";

// On standard error, when the console text could not all be written (status 8,
// or a failed run's own status): this, then the system's reason and a newline.
inline constexpr char kConsoleLostStart[] = "varnel: write error on standard output: ";

// The option errors (status 9) quote what was typed, escaped, then close with "!.
inline constexpr char kOptionAfterDb0Start[] = "Error - options go before db0: \"";
inline constexpr char kUnknownOptionStart[] = "Error - unknown option \"";
inline constexpr char kUnknownFormatStart[] = "Error - unknown format \"";
inline constexpr char kQuotedEnd[] = "\"!\n";

// What --help prints after the banner, a printf format: the usage with the
// options, the formats, the folder of the routine files (the one %s, see
// routine_folder) and the exit statuses.
inline constexpr char kHelpText[] =
    "usage: varnel [--quiet] [--format=avra|gas|c] db0 dbmax [path]\n"
    "\n"
    "Writes the constants and lookup tables for levels in 1/256 dB, y = 10*log10(x/db0^2).\n"
    "  db0, dbmax       square roots of x at 0 dB and at the highest level, 1280..65535\n"
    "  path             the file to write, created or replaced (default log.txt)\n"
    "  --format=NAME    avra: include file for avra (the default), with varnel_level.inc\n"
    "                   gas:  GNU assembler source for avr-gcc, with varnel_level.S\n"
    "                   c:    C99 source for varnel.h, with varnel_level.c\n"
    "  --quiet          print nothing when the file is written\n"
    "  --help           print this text and exit\n"
    "  --version        print the version and exit\n"
    "  --               ends the options\n"
    "Options go before db0. The routine files are installed in\n"
    "  %s\n"
    "\n"
    "Exit status: 0 written; 1 too few arguments; 2, 3 db0 unreadable, out of range;\n"
    "4, 5 the same for dbmax; 6 the file cannot be created; 7 it cannot be written;\n"
    "8 the console text could not be written; 9 unknown option or format, or an\n"
    "option after db0.\n";

// What --version prints, alone, a printf format: "varnel VERSION" (the one %s,
// the project's version), then the generator whose files it writes.
inline constexpr char kVersionText[] =
    "varnel %s\n"
    "writes the files of the lookup generator by Orvelka, version 1.00, 2012-03-29\n";

// The reason of a Windows error that the system has no text for, a printf
// format: the one %d is the error's number.
inline constexpr char kWindowsErrorFormat[] = "Windows error %d";

// What the output file could not keep or clean up, on standard error as
// "varnel: PATH: NOTE: REASON", in the order of OutputNote (output_file.hpp).
inline constexpr const char* kOutputNoteTexts[] = {
    "owner or group not kept",
    "extended attributes not kept",
    "folder not synced",
    "temporary file not removed",
};

} // namespace varnel

#endif
