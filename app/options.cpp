// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <cstring>
#include <initializer_list>

namespace varnel {

namespace {

// Sorts the command line into leading options and operands in one left-to-right pass that stops at
// the first deciding argument. The operands are only located here, and their values are left to
// the caller. A second pass then looks for known options placed too late.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The letter test leaves "-5" and "--5" as operands. The && order stops the reads at the
// terminator of a short argument.
bool is_option(const char* arg) { return arg[0] == '-' && arg[1] == '-' && is_ascii_letter(arg[2]); }

// One of the options this tool reads, as it would be spelled before db0.
bool names_an_option(const char* arg) {
    // Only known spellings count, so a path such as "--notes.txt" is still accepted after db0.
    for (const char* name : {"--help", "--version", "--quiet", "--format"})
        if (std::strcmp(arg, name) == 0) return true;
    return std::strncmp(arg, "--format=", 9) == 0;
}

struct FormatName {
    const char* name;
    OutputFormat format;
};

const FormatName kFormats[] = {
    {"avra", OutputFormat::avra},
    {"gas", OutputFormat::gas},
    {"c", OutputFormat::c},
};

} // namespace

Options read_options(int argc, const char* const* argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            // Steps past "--" so that first_operand is the index of db0, or argc when nothing
            // follows.
            ++i;
            break;
        }
        if (!is_option(arg)) break;
        if (std::strcmp(arg, "--help") == 0) {
            // Returns at once, so a bad option further on goes unreported.
            options.outcome = OptionsOutcome::help;
            return options;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.outcome = OptionsOutcome::version;
            return options;
        }
        if (std::strcmp(arg, "--quiet") == 0) {
            options.quiet = true;
            continue;
        }
        const char* name = nullptr;
        if (std::strncmp(arg, "--format=", 9) == 0) {
            name = arg + 9;
        } else if (std::strcmp(arg, "--format") == 0) {
            // Consumes the next argument whatever it looks like: "--format --quiet" takes
            // "--quiet" as the name.
            name = i + 1 < argc ? argv[++i] : "";
        } else {
            options.outcome = OptionsOutcome::unknown_option;
            options.unknown = arg;
            return options;
        }
        const FormatName* found = nullptr;
        for (const FormatName& f : kFormats)
            if (std::strcmp(name, f.name) == 0) found = &f;
        if (found == nullptr) {
            options.outcome = OptionsOutcome::unknown_format;
            options.unknown = name;
            return options;
        }
        // A repeated format overrides the earlier one.
        options.format = found->format;
    }
    options.first_operand = i;
    // Starts after db0, so "-- --quiet" passes here, but "-- 1280 65535 --quiet" is still refused.
    for (int j = i + 1; j < argc; ++j) {
        if (names_an_option(argv[j])) {
            options.outcome = OptionsOutcome::option_after_operands;
            options.unknown = argv[j];
            return options;
        }
    }
    return options;
}

} // namespace varnel
