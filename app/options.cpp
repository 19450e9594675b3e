// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <cstring>

namespace varnel {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_option(const char* arg) { return arg[0] == '-' && arg[1] == '-' && is_ascii_letter(arg[2]); }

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
            ++i;
            break;
        }
        if (!is_option(arg)) break;
        if (std::strcmp(arg, "--help") == 0) {
            options.outcome = OptionsOutcome::help;
            return options;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.outcome = OptionsOutcome::version;
            return options;
        }
        const char* name = nullptr;
        if (std::strncmp(arg, "--format=", 9) == 0) {
            name = arg + 9;
        } else if (std::strcmp(arg, "--format") == 0) {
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
        options.format = found->format;
    }
    options.first_operand = i;
    return options;
}

} // namespace varnel
