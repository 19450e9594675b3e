// SPDX-License-Identifier: MIT
#include "driver.hpp"

#include "console_text.hpp"
#include "include_writer.hpp"
#include "level_argument.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "routine_folder.hpp"

#include <cstddef>
#include <cstring>


// The project's version, set by the build.
#ifndef VARNEL_VERSION
#define VARNEL_VERSION "unknown"
#endif

namespace varnel {

namespace {

const char kDefaultPath[] = "log.txt";

// The console of a run. The banner goes first on it; with --quiet it waits
// until the run fails, so that a failure prints the same text with or
// without --quiet.
struct Console {
    std::FILE* stream;
    bool banner_due;
};

void print_banner(Console& console) {
    std::fputs(kBanner, console.stream);
    console.banner_due = false;
}

// Every error is the banner (if not printed yet), the usage line, a blank line,
// then the message; returns the status.
int fail(Console& console, int status, const char* message) {
    if (console.banner_due) print_banner(console);
    std::fputs(kUsage, console.stream);
    std::fputs(message, console.stream);
    return status;
}

// The length of the UTF-8 sequence at p that a terminal takes as a control:
// a C1 control (U+0080..U+009F), a mark that reorders what follows (U+061C,
// U+200E, U+200F, the embeddings, overrides and isolates U+202A..U+202E and
// U+2066..U+2069) or a line or paragraph separator (U+2028, U+2029); 0 for
// anything else.
std::size_t encoded_control_length(const unsigned char* p) {
    if (p[0] == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) return 2;
    if (p[0] == 0xd8 && p[1] == 0x9c) return 2;
    if (p[0] == 0xe2 && p[1] == 0x80 && (p[2] == 0x8e || p[2] == 0x8f)) return 3;
    if (p[0] == 0xe2 && p[1] == 0x80 && p[2] >= 0xa8 && p[2] <= 0xae) return 3;
    if (p[0] == 0xe2 && p[1] == 0x81 && p[2] >= 0xa6 && p[2] <= 0xa9) return 3;
    return 0;
}

// The length of the well-formed UTF-8 sequence that starts at p, or 0 where p
// starts none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_length(const unsigned char* p) {
    const unsigned lead = p[0];
    const std::size_t length = lead >= 0xf0 && lead <= 0xf4   ? 4
                               : lead >= 0xe0 && lead < 0xf0 ? 3
                               : lead >= 0xc2 && lead < 0xe0 ? 2
                                                             : 0;
    if (length == 0) return 0;
    // The least and the most second byte: the rest of the forms take 0x80..0xbf.
    const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80) return 0;
    return length;
}

void write_hex(std::FILE* stream, const unsigned char* p, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) std::fprintf(stream, "\\x%02x", static_cast<unsigned>(p[i]));
}

// Writes a path so that no byte of it can start a line or drive a terminal:
// control bytes and DEL as \n, \t or \xHH, and so the C1 controls, raw or
// UTF-8 encoded, and the marks that reorder what follows or break its lines;
// a backslash doubled, except where it separates folders (Windows), the rest
// (other UTF-8 among it) as it is.
void write_escaped(std::FILE* stream, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        if (const std::size_t control = encoded_control_length(p)) {
            write_hex(stream, p, control);
            p += control;
        } else if (const std::size_t length = utf8_length(p)) {
            std::fwrite(p, 1, length, stream);
            p += length;
        } else if (*p == '\\') {
            std::fputs(kBackslashSeparatesFolders ? "\\" : "\\\\", stream);
            ++p;
        } else if (*p == '\n') {
            std::fputs("\\n", stream);
            ++p;
        } else if (*p == '\t') {
            std::fputs("\\t", stream);
            ++p;
        } else if (*p < 0x20 || (*p >= 0x7f && *p <= 0x9f)) {
            write_hex(stream, p, 1);
            ++p;
        } else {
            std::fputc(*p++, stream);
        }
    }
}

// An error that names what was typed: MESSAGE, the text escaped, then "!.
int fail_quoting(Console& console, int status, const char* message, const char* text) {
    fail(console, status, message);
    write_escaped(console.stream, text);
    std::fputs(kQuotedEnd, console.stream);
    return status;
}

// The file errors: the usage line and "Error - can't ACTION "PATH" file!" on the
// console, and the cause as "varnel: PATH: REASON" on the diagnostics stream.
int fail_on_file(Console& console, std::FILE* diagnostics, int status, const char* action, const char* path,
                 int err) {
    fail(console, status, kFileErrorStart);
    std::fputs(action, console.stream);
    std::fputs(kFilePathStart, console.stream);
    write_escaped(console.stream, path);
    std::fputs(kFileErrorEnd, console.stream);
    std::fputs(kCauseStart, diagnostics);
    write_escaped(diagnostics, path);
    std::fputs(kCauseReasonStart, diagnostics);
    std::fputs(output_error_text(err), diagnostics);
    std::fputc('\n', diagnostics);
    return status;
}

// Names on the diagnostics stream what the output file could not keep or
// clean up: "varnel: PATH: NOTE: REASON", one line each.
void name_notes(std::FILE* diagnostics, const char* path, const OutputFile& file) {
    for (int note = 0; note < output_note_count; ++note) {
        if (file.notes[note] == 0) continue;
        std::fputs(kCauseStart, diagnostics);
        write_escaped(diagnostics, path);
        std::fputs(kCauseReasonStart, diagnostics);
        std::fputs(kOutputNoteTexts[note], diagnostics);
        std::fputs(kCauseReasonStart, diagnostics);
        std::fputs(output_error_text(file.notes[note]), diagnostics);
        std::fputc('\n', diagnostics);
    }
}

// The run itself; run_varnel adds whether the console had anything to say.
int run_with_options(const Options& options, int argc, const char* const* argv, std::FILE* console_stream,
                     std::FILE* diagnostics) {
    // --version prints its own text alone; every other run starts with the banner.
    Console console{console_stream, options.outcome != OptionsOutcome::version};
    if (console.banner_due && !options.quiet) print_banner(console);
    switch (options.outcome) {
    case OptionsOutcome::version:
        std::fprintf(console.stream, kVersionText, VARNEL_VERSION);
        return status_done;
    case OptionsOutcome::help:
        if (console.banner_due) print_banner(console);
        {
            // The folder stands where the text says %s, escaped as every path the tool shows.
            char folder[4096];
            const char* at = std::strstr(kHelpText, "%s");
            std::fwrite(kHelpText, 1, static_cast<std::size_t>(at - kHelpText), console.stream);
            write_escaped(console.stream, routine_folder(folder, sizeof folder));
            std::fputs(at + 2, console.stream);
        }
        return status_done;
    case OptionsOutcome::option_after_operands:
        return fail_quoting(console, status_bad_option, kOptionAfterDb0Start, options.unknown);
    case OptionsOutcome::unknown_option:
        return fail_quoting(console, status_bad_option, kUnknownOptionStart, options.unknown);
    case OptionsOutcome::unknown_format:
        return fail_quoting(console, status_bad_option, kUnknownFormatStart, options.unknown);
    case OptionsOutcome::run: break;
    }
    // From here on the operands are read as if no option had been given.
    argc -= options.first_operand - 1;
    argv += options.first_operand - 1;
    if (argc < 3) return fail(console, status_bad_count, kBadCountMessage);

    const LevelArgument db0 = read_level_argument(argv[1]);
    if (db0.outcome != LevelOutcome::value) {
        return fail(console,
                    db0.outcome == LevelOutcome::unreadable ? status_db0_unreadable
                                                            : status_db0_out_of_range,
                    kInvalidDb0Message);
    }
    const LevelArgument dbmax = read_level_argument(argv[2]);
    if (dbmax.outcome != LevelOutcome::value) {
        return fail(console,
                    dbmax.outcome == LevelOutcome::unreadable ? status_dbmax_unreadable
                                                              : status_dbmax_out_of_range,
                    kInvalidDbmaxMessage);
    }

    const char* path = argc > 3 ? argv[3] : kDefaultPath;
    OutputFile out;
    if (const int err = open_output(out, path)) {
        return fail_on_file(console, diagnostics, status_cannot_create, kCreateAction, path, err);
    }
    if (const int err = keep_console_apart(out, console.stream)) {
        discard_output(out);
        name_notes(diagnostics, path, out);
        return fail_on_file(console, diagnostics, status_cannot_write, kWriteAction, path, err);
    }
    write_include(out.stream, db0.value, dbmax.value, options.format);

    // "Done" only once the whole text is at the path; a failed write, flush,
    // sync or close leaves the old file as it was.
    const int err = commit_output(out);
    name_notes(diagnostics, path, out);
    if (err != 0) return fail_on_file(console, diagnostics, status_cannot_write, kWriteAction, path, err);

    if (!options.quiet) std::fputs(kDone, console.stream);
    return status_done;
}

} // namespace

RunResult run_varnel(int argc, const char* const* argv, std::FILE* console, std::FILE* diagnostics) {
    const Options options = read_options(argc, argv);
    const int status = run_with_options(options, argc, argv, console, diagnostics);
    // Only a quiet run that succeeded prints nothing.
    const bool quiet_success = status == status_done && options.outcome == OptionsOutcome::run && options.quiet;
    return RunResult{status, !quiet_success};
}

} // namespace varnel
