// SPDX-License-Identifier: MIT
// The build script that spells the routine's GNU assembler source for avra:
// each rule of the subset turns a line into what avra reads, and every line
// outside the subset stops the script without leaving a file behind.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnel_test {
namespace {

// What one run of the script left behind, copied out so that it outlives the temporary folder. The
// tests of accepted lines compare text; the test of refused lines looks at run.status, run.err and
// written instead.
struct Spelling {
    ProcessResult run;
    // Kept apart from full, because an empty string could not tell an absent file from an empty
    // one.
    bool written = false;
    std::string full; // the output file
    // Stays empty when the end of the banner is not found, so output without a banner fails every
    // comparison here, none of which expects an empty text.
    std::string text; // the same after the banner that names the source
};

// Each call has a folder of its own, so no output of an earlier run can be taken for this one's,
// and names set with .equ in one source are unknown in the next.
Spelling spell(const std::string& source) {
    TempDir dir;
    write_file(dir.path() / "in.S", source);
    Spelling s;
    // CMake needs the -D definitions before -P, or the script would not see them. The file names
    // are relative to the working folder, so messages begin with plain "in.S:", which the expected
    // messages below rely on.
    s.run = run_process({VARNEL_CMAKE, "-DSOURCE=in.S", "-DOUTPUT=out.inc", "-P", VARNEL_AVRA_SPELLING}, dir.path());
    s.written = fs::exists(dir.path() / "out.inc");
    s.full = read_file(dir.path() / "out.inc");
    const std::string banner_end = "\n;\n"; // the banner ends with an empty comment line
    // The first match counts: an empty comment line further down belongs to the converted source
    // and stays in text.
    const std::size_t body = s.full.find(banner_end);
    // Without the check, npos plus the length would wrap round to a small offset and cut the text
    // at a wrong place. The mark is 3 characters long: found at 60, it makes the text begin at 63.
    if (body != std::string::npos) s.text = s.full.substr(body + banner_end.size());
    return s;
}

// Rows compare the whole converted text, blanks included: a tab after .equ becomes one space,
// while the tabs of an instruction line stay.
TEST(AvraSpelling, SubsetLinesBecomeAvraLines) {
    const struct {
        const char* reason;
        // GNU as gives flash labels as byte addresses, avra as word addresses, and LPM reads
        // through a byte address in Z. So only the label is doubled: with Tvarnelp3 at word 0x100,
        // (Tvarnelp3*2) - 2*12 is 512 - 24 = 488, the offset being in bytes already.
        const char* gas;
        // Both forms end up under the one name varnel_level, which works because .ifndef and
        // .ifdef VARNEL_FAST let only one of them be assembled. The multiplier test changes its
        // sense, since the avra symbol says that MUL is absent. FLASHEND counts words: 0x7FFF is
        // the last word of 64 KB, the most that LPM reaches with a 16-bit Z.
        const char* avra;
    } cases[] = {
        {"comments and blank lines are copied", ";a comment: x = 0 gives -32768\n\n", ";a comment: x = 0 gives -32768\n\n"},
        {"paired double quotes may stand in comments", ";\t.include \"log.txt\"\n", ";\t.include \"log.txt\"\n"},
        {"labels are copied", "varnel_lead:\n", "varnel_lead:\n"},
        {"instructions keep their blanks and comment", "\tsub\tr0, r18\t\t;w1 - w0\n", "\tsub\tr0, r18\t\t;w1 - w0\n"},
        {"an instruction without operands", "\tret\n", "\tret\n"},
        {"byte functions take avra names", "\tldi\tr26, lo8(VARNEL_byc1)\n\tldi\tr27, hi8(VARNEL_byc1)\n"
                                           "\tldi\tr28, hh8(VARNEL_byc1)\n",
         "\tldi\tr26, low(VARNEL_byc1)\n\tldi\tr27, high(VARNEL_byc1)\n\tldi\tr28, byte3(VARNEL_byc1)\n"},
        {"table labels become word addresses times two", "\tsubi\tr30, lo8(-(Tvarnelp3 - 2*12))\n",
         "\tsubi\tr30, low(-((Tvarnelp3*2) - 2*12))\n"},
        {"every table label on a line, at its ends too", "\tldi\tr30, Tvarnelp1+Tvarnelp2-Tvarnelp3\n",
         "\tldi\tr30, (Tvarnelp1*2)+(Tvarnelp2*2)-(Tvarnelp3*2)\n"},
        {"names that only contain a table label stay",
         "\t.equ\txTvarnelp1, 1\n\t.equ\tTvarnelp1x, 2\n\tldi\tr30, lo8(xTvarnelp1)\n\tldi\tr30, Tvarnelp1x\n",
         "\t.equ xTvarnelp1=1\n\t.equ Tvarnelp1x=2\n\tldi\tr30, low(xTvarnelp1)\n\tldi\tr30, Tvarnelp1x\n"},
        {"a name that only contains lo8 stays", "\t.equ\tlo8x, 3\n\tldi\tr30, lo8x\n",
         "\t.equ lo8x=3\n\tldi\tr30, lo8x\n"},
        {"every constant of the tables file is a number in both",
         "\tldi\tr24, VARNEL_db0+VARNEL_dbmax+VARNEL_dbmax2+VARNEL_sc1m+VARNEL_sc2m+VARNEL_byc1+VARNEL_byc2+VARNEL_byc3\n",
         "\tldi\tr24, VARNEL_db0+VARNEL_dbmax+VARNEL_dbmax2+VARNEL_sc1m+VARNEL_sc2m+VARNEL_byc1+VARNEL_byc2+VARNEL_byc3\n"},
        {"a name set with .equ is a number after it", "\t.equ\tSTEP, 0x1F\n\tsubi\tr30, -(STEP*2)\n",
         "\t.equ STEP=0x1F\n\tsubi\tr30, -(STEP*2)\n"},
        {"jumps and branches to labels above and below, pointer registers",
         "top:\n\tlpm\tr0, Z+\n\tbrne\tdone\n\tbrbs\t1, top\n\trjmp\ttop\n\trcall\tdone\ndone:\n",
         "top:\n\tlpm\tr0, Z+\n\tbrne\tdone\n\tbrbs\t1, top\n\trjmp\ttop\n\trcall\tdone\ndone:\n"},
        {"symbol bookkeeping is dropped",
         "\t.section .text.other,\"ax\",@progbits\n\t.global\tother\n\t.globl\tx\n"
         "\t.type\tother, @function\n\t.text\n\t.size\tother, . - other\n\tret\n",
         "\tret\n"},
        {"the two forms become alternatives, the fast one called varnel_level",
         "\t.section .text.varnel_level,\"ax\",@progbits\n\t.global\tvarnel_level\nvarnel_level:\n\tret\n"
         "\t.size\tvarnel_level, . - varnel_level\n"
         "\t.section .text.varnel_level_fast,\"ax\",@progbits\nvarnel_fast_code:\n\tnop\nvarnel_level_fast:\t;in\n"
         "\trjmp\tvarnel_fast_code\n\t.size\tvarnel_level_fast, . - varnel_level_fast\n",
         ".ifndef VARNEL_FAST\nvarnel_level:\n\tret\n.endif\n"
         ".ifdef VARNEL_FAST\nvarnel_fast_code:\n\tnop\nvarnel_level:\t;in\n\trjmp\tvarnel_fast_code\n.endif\n"},
        {"the reference to the GNU tables' mark is dropped: avra has no link step",
         "\t.reloc\t., BFD_RELOC_NONE, varnel_tables_format_gas\n\tret\n", "\tret\n"},
        {".equ takes avra form", "\t.equ\tVARNEL_STEP, 2*12\t;bytes\n", "\t.equ VARNEL_STEP=2*12\t;bytes\n"},
        {"the multiplier choice", "#ifndef __AVR_HAVE_MUL__\n\tnop\n#else\n\tmul\tr0, r24\n#endif\n",
         ".ifdef VARNEL_NO_MUL\n\tnop\n.else\n\tmul\tr0, r24\n.endif\n"},
        {"the multiplier choice, other way round", "#ifdef __AVR_HAVE_MUL__\n#endif\n", ".ifndef VARNEL_NO_MUL\n.endif\n"},
        {"the choice of ELPM by the size of flash", "#ifdef __AVR_HAVE_ELPMX__\n#endif\n", ".if FLASHEND > 0x7FFF\n.endif\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Spelling s = spell(c.gas);
        // A failed run ends the whole test here, as there is no text worth comparing; a mere
        // difference in the next line lets the remaining rows run.
        ASSERT_EQ(0, s.run.status) << s.run.out << s.run.err;
        EXPECT_EQ(c.avra, s.text);
    }
}

// A reader of the installed .inc learns where to make a change.
TEST(AvraSpelling, OutputNamesItsSource) {
    const Spelling s = spell("\tret\n");
    ASSERT_EQ(0, s.run.status) << s.run.err;
    // Position 0 is required, so a banner that comes later fails just as a missing one does. The
    // names in it are fixed: the run itself was given in.S and out.inc.
    EXPECT_EQ(0u, s.full.find(";varnel_level.inc: made by the build from varnel_level.S")) << s.full;
    EXPECT_EQ("\tret\n", s.text);
}

// Names and labels are judged by line, forms by their order too: a name must be set above its use,
// and a form must end before the next begins.
TEST(AvraSpelling, LinesOutsideTheSubsetFail) {
    const struct {
        const char* reason;
        const char* gas;
        // Only a part of the message, with lines counted from 1: a good first line puts the fault
        // at "in.S:2:". A form left open shows only at the end of the source, so its message has
        // no line number.
        const char* message;
    } cases[] = {
        {"an include has no avra spelling", "\tret\n#include <avr/io.h>\n", "in.S:2: preprocessor line"},
        {"an unknown condition", "#if FLASHEND > 0xFFFF\n", "in.S:1: preprocessor line"},
        {"a comment after a preprocessor line", "#endif ;end\n", "in.S:1: preprocessor line"},
        {"an avra line in the table is no source line", ".ifdef VARNEL_NO_MUL\n", "in.S:1: directive"},
        {"an apostrophe in a comment", ";the routine's end\n", "in.S:1: ' is not allowed"},
        {"an unpaired double quote", ";say \"x\n", "in.S:1: unpaired \""},
        {"a C comment", "\tret /* done */\n", "in.S:1: /* is not allowed"},
        {"a C++ comment", "\tret // done\n", "in.S:1: // is not allowed"},
        {"a backslash", "\tnop\n\tnop\n;a \\ b\n", "in.S:3: character outside"},
        {"a bracket", "\tld\tr0, [X]\n", "in.S:1: character outside"},
        {"a data directive", "\t.byte\t1\n", "in.S:1: directive"},
        {"a relocation of another symbol", "\t.reloc\t., BFD_RELOC_NONE, varnel_level\n", "in.S:1: directive"},
        {"a gas-only address function", "\tldi\tr30, pm(varnel_level)\n", "in.S:1: function without an avra spelling: pm()"},
        {"a byte function without parentheses", "\tldi\tr30, lo8 x\n", "in.S:1: lo8 without"},
        {"a byte function at the end", "\tldi\tr30, lo8\n", "in.S:1: lo8 without"},
        {"the location counter", "\trjmp\t.+2\n", "in.S:1: operand character"},
        {"a numeric local label", "1:\n", "in.S:1: line outside"},
        {"a label and an instruction on one line", "start:\tnop\n", "in.S:1: line outside"},
        {"an uppercase mnemonic", "\tNOP\n", "in.S:1: line outside"},
        {"arithmetic on a table label the script does not know", "\tldi\tr30, lo8(Tvarnelp4 + 2)\n",
         "in.S:1: unknown name Tvarnelp4"},
        {"a constant the tables file does not define", "\tldi\tr24, lo8(VARNEL_byc4)\n", "in.S:1: unknown name VARNEL_byc4"},
        {"a name used before its .equ", "\tldi\tr24, STEP\n\t.equ\tSTEP, 2\n", "in.S:1: unknown name STEP"},
        {"register names from a device file", "\tldi\tZL, 1\n", "in.S:1: unknown name ZL"},
        {"the address of a code label", "top:\n\tldi\tr30, lo8(top)\n", "in.S:2: label top used other than"},
        {"a jump to a label plus an offset", "top:\n\trjmp\ttop+1\n", "in.S:2: label top used other than"},
        {"a code label as a jump operand that is no target", "top:\n\tbrbs\ttop, top\n",
         "in.S:2: label top used other than"},
        {"a code label in an .equ", "top:\n\t.equ\tSTART, top\n", "in.S:2: label top used other than"},
        {"a form that begins inside another",
         "\t.section .text.varnel_level,\"ax\",@progbits\n\t.section .text.varnel_level_fast,\"ax\",@progbits\n",
         "in.S:2: form varnel_level_fast begins before form varnel_level ends"},
        {"a form that ends without beginning", "\t.size\tvarnel_level_fast, . - varnel_level_fast\n",
         "in.S:1: form varnel_level_fast ends where it did not begin"},
        {"a form that does not end", "\t.section .text.varnel_level_fast,\"ax\",@progbits\n\tret\n",
         "in.S: form varnel_level_fast does not end"},
        {"a number with a leading zero (octal to the GNU assembler)", "\tldi\tr24, 010\n", "in.S:1: number 010"},
        {"a local label reference", "\trjmp\t1b\n", "in.S:1: number 1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Spelling s = spell(c.gas);
        // All three checks are EXPECT, so one row can report a wrong status, a wrong message and a
        // leftover file together, and later rows still run.
        EXPECT_NE(0, s.run.status);
        EXPECT_NE(std::string::npos, s.run.err.find(c.message)) << s.run.err;
        // This holds even where earlier lines were convertible, as with the ret before the
        // #include: half a routine must not be left for a later build step to pick up.
        EXPECT_FALSE(s.written);
    }
}

} // namespace
} // namespace varnel_test
