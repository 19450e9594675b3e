// SPDX-License-Identifier: MIT
// The tool's console texts, to the letter: the banner, the usage line and the
// messages of statuses 1 to 6 are those of the generator whose files varnel
// writes, so scripts that read its output keep working. The other tests take
// the texts from app/console_text.hpp; this is where they are held to the facts.
#include "console_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleText, IsTheGeneratorsText) {
    const struct {
        const char* text;
        const char* expected;
        const char* what;
    } cases[] = {
        {varnel::kBanner,
         "y=10*log10(x/xmax) function lookup generator by Orvelka,\n"
         "version 1.00, 2012-03-29, orvelka@example.com.\n",
         "banner, two lines"},
        {varnel::kUsage, "usage: varnel.exe db0 dbmax [path]\n\n", "usage line and the blank line after it"},
        {varnel::kDone, "Done ...\n\n", "the final message"},
        {varnel::kBadCountMessage, "Error - bad parameter count!\n", "status 1"},
        {varnel::kInvalidDb0Message, "Error - invalid \"db0\" parameter value!\n", "statuses 2 and 3"},
        {varnel::kInvalidDbmaxMessage, "Error - invalid \"dbmax\" parameter value!\n", "statuses 4 and 5"},
        {varnel::kFileErrorStart, "Error - can't ", "statuses 6 and 7, before the action"},
        {varnel::kCreateAction, "create", "status 6"},
        {varnel::kWriteAction, "write", "status 7"},
        {varnel::kFilePathStart, " \"", "statuses 6 and 7, before the path"},
        {varnel::kFileErrorEnd, "\" file!\n", "statuses 6 and 7, after the path"},
        {varnel::kCauseStart, "varnel: ", "statuses 6 and 7 on standard error, before the path"},
        {varnel::kCauseReasonStart, ": ", "statuses 6 and 7 on standard error, before the reason"},
        {varnel::kConsoleLostStart, "varnel: write error on standard output: ", "status 8 on standard error"},
        {varnel::kOptionAfterDb0Start, "Error - options go before db0: \"", "status 9"},
        {varnel::kUnknownOptionStart, "Error - unknown option \"", "status 9"},
        {varnel::kUnknownFormatStart, "Error - unknown format \"", "status 9"},
        {varnel::kQuotedEnd, "\"!\n", "status 9, after what was typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(c.expected, c.text);
    }
}

} // namespace
