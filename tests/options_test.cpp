// SPDX-License-Identifier: MIT
// Reading the options before db0: which arguments are options, the format
// chosen, where the operands start, and what is unknown.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

// Calls read_options directly with a hand-made argv, so each outcome is checked without starting
// the tool.
TEST(ReadOptions, Outcomes) {
    const OptionsOutcome run = OptionsOutcome::run, help = OptionsOutcome::help,
                         version = OptionsOutcome::version, option = OptionsOutcome::unknown_option,
                         format = OptionsOutcome::unknown_format,
                         after = OptionsOutcome::option_after_operands;
    const OutputFormat avra = OutputFormat::avra, gas = OutputFormat::gas, c = OutputFormat::c;
    struct Case {
        std::vector<const char*> args; // after the program name
        OptionsOutcome outcome;
        // Compared only when outcome is run, as is first_operand; in the other rows neither value
        // is checked.
        OutputFormat format;
        // Index into argv, where 0 is the program name: --format c 1280 65535 has its db0 at 3,
        // and a line without options gives 1, even with no arguments.
        int first_operand;
        // The word the outcome is about: an unknown option, an unknown format name or an option
        // found after db0. An empty string is not the same as nullptr: --format with no name gives
        // "".
        const char* unknown; // nullptr: none
        const char* reason;
        bool quiet = false;
    };
    // Position decides how a word is read. Before db0, --helpme is an unknown option; after it, a
    // plain operand. The word right after -- is db0 whatever it looks like, so --format=c --
    // --format=gas 1 runs with format c and first_operand 3, while in -- 1280 65535 --help the
    // --help stands behind db0 and is refused. Reading the options stops at the first word that
    // settles the outcome, so --help --bogus is help and --bogus --help is an unknown option.
    const Case cases[] = {
        {{"1280", "65535"}, run, avra, 1, nullptr, "no options"},
        {{}, run, avra, 1, nullptr, "no arguments at all"},
        {{"--format=gas", "1280", "65535"}, run, gas, 2, nullptr, "one word"},
        {{"--format", "c", "1280", "65535"}, run, c, 3, nullptr, "two words"},
        {{"--format=avra", "1280", "65535"}, run, avra, 2, nullptr, "the default named"},
        {{"--format=c", "--format=gas", "1280"}, run, gas, 3, nullptr, "the last format counts"},
        {{"--", "1280", "65535"}, run, avra, 2, nullptr, "-- ends the options and is no operand"},
        {{"--format=c", "--", "--format=gas", "1"}, run, c, 3, nullptr, "after -- nothing is an option"},
        {{"-5", "1280"}, run, avra, 1, nullptr, "a negative number is db0"},
        {{"-1280", "1280"}, run, avra, 1, nullptr, "a negative number is db0"},
        {{"--1280", "1280"}, run, avra, 1, nullptr, "-- and a digit is db0"},
        {{"---x", "1280"}, run, avra, 1, nullptr, "-- and a third dash is db0"},
        {{"-x", "1280"}, run, avra, 1, nullptr, "one dash is db0"},
        {{"1280", "--format=gas", "x"}, after, avra, 1, "--format=gas", "options only before db0"},
        {{"1280", "65535", "--format=c"}, after, avra, 1, "--format=c", "an option in the place of the path"},
        {{"1280", "65535", "--format"}, after, avra, 1, "--format", "--format alone after db0"},
        {{"1280", "65535", "--format="}, after, avra, 1, "--format=", "--format= after db0"},
        {{"1280", "65535", "out.inc", "--help"}, after, avra, 1, "--help", "help after the path"},
        {{"--format=c", "1280", "65535", "--version"}, after, c, 2, "--version", "version after the operands"},
        {{"1280", "--quiet", "65535"}, after, avra, 1, "--quiet", "quiet after db0"},
        {{"--", "1280", "65535", "--help"}, after, avra, 2, "--help", "-- does not let an option stand after db0"},
        {{"1280", "65535", "--out.txt"}, run, avra, 1, nullptr, "any other name is a path"},
        {{"1280", "65535", "--helpme", "--formats", "--Quiet"}, run, avra, 1, nullptr, "near names are operands"},
        {{"--quiet", "1280", "65535"}, run, avra, 2, nullptr, "quiet", true},
        {{"--format=gas", "--quiet", "--", "1280"}, run, gas, 4, nullptr, "quiet among the options", true},
        {{"--help", "1280", "65535"}, help, avra, 1, nullptr, "help"},
        {{"--format=gas", "--version"}, version, gas, 1, nullptr, "version after a format"},
        {{"--help", "--bogus"}, help, avra, 1, nullptr, "help ends the reading"},
        {{"--bogus", "--help"}, option, avra, 1, "--bogus", "the first unknown option ends it"},
        {{"--Format=gas", "1280"}, option, avra, 1, "--Format=gas", "names are case-sensitive"},
        {{"--formats=gas", "1280"}, option, avra, 1, "--formats=gas", "no prefix matching"},
        {{"--form=gas", "1280"}, option, avra, 1, "--form=gas", "no abbreviations"},
        {{"--helpme"}, option, avra, 1, "--helpme", "help must be whole"},
        {{"--format=GAS", "1280"}, format, avra, 1, "GAS", "format names are case-sensitive"},
        {{"--format=", "1280"}, format, avra, 1, "", "an empty name"},
        {{"--format"}, format, avra, 1, "", "--format without a name"},
        {{"--format", "1280", "65535"}, format, avra, 1, "1280", "the word after --format is its name"},
        {{"--format=c99"}, format, avra, 1, "c99", "no near names"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reason);
        // The program name fills slot 0 so that the indexes match those main would get. The vector
        // has no null pointer at its end, so read_options has to go by the count; --format as the
        // last word is the case where looking for a name would run past it.
        std::vector<const char*> argv{"varnel"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        const Options o = read_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(k.outcome, o.outcome);
        EXPECT_EQ(k.quiet, o.quiet);
        if (k.outcome == OptionsOutcome::run) {
            EXPECT_EQ(k.format, o.format);
            EXPECT_EQ(k.first_operand, o.first_operand);
        }
        if (k.unknown == nullptr) {
            EXPECT_EQ(nullptr, o.unknown);
        } else {
            // ASSERT, because comparing a std::string with a null pointer in the next check is
            // undefined; a failure here ends the whole test, not just this case.
            ASSERT_NE(nullptr, o.unknown);
            // The std::string on one side makes this compare characters, not addresses.
            EXPECT_EQ(std::string(k.unknown), o.unknown);
        }
    }
}

} // namespace
} // namespace varnel
