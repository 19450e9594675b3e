// SPDX-License-Identifier: MIT
// The texts the tool prints on the console, each written once: the driver prints
// them, and whatever shows the tool's messages elsewhere takes them from here.
// The banner, the usage line and the messages of statuses 1 to 6 are those of
// the generator whose files varnel writes, to the byte.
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
inline constexpr char kFileErrorEnd[] = "\" file!\n";

// The option errors (status 9) quote what was typed, escaped, then close with "!.
inline constexpr char kOptionAfterDb0Start[] = "Error - options go before db0: \"";
inline constexpr char kUnknownOptionStart[] = "Error - unknown option \"";
inline constexpr char kUnknownFormatStart[] = "Error - unknown format \"";
inline constexpr char kQuotedEnd[] = "\"!\n";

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
