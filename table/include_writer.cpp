// SPDX-License-Identifier: MIT
#include "include_writer.hpp"

#include "level_arith.hpp"

namespace varnel {

namespace {

constexpr int kWordsPerRow = 8;

// How one syntax spells the pieces of the file. Every piece is fixed text, so
// every format string stays a literal.
struct Spelling {
    const char* comment_open;  // before the text of a comment
    const char* comment_close; // after it
    const char* prologue;      // after the first data comment line
    bool global_symbols;       // constants and labels are declared global first (ELF)
    bool c_objects;            // constants and tables are typed C objects
    const char* define_open;   // before a constant's name (and its C type)
    const char* type_close;    // between a C constant's type and its name
    const char* define_assign; // between the name and the value
    const char* define_close;  // after the value
    const char* table_section; // before each table
    const char* first_row;     // before the first word
    const char* row_break;     // ends a full row
    const char* row;           // before the first word of every further row
    const char* table_close;   // after the last word
};

const Spelling kAvra = {
    /* comment_open   */ "\t;",
    /* comment_close  */ "",
    /* prologue       */ "",
    /* global_symbols */ false,
    /* c_objects      */ false,
    /* define_open    */ "\t.equ\t",
    /* type_close     */ "",
    /* define_assign  */ "=",
    /* define_close   */ "",
    /* table_section  */ "",
    /* first_row      */ "\t.dw\t",
    /* row_break      */ "\n",
    /* row            */ "\t.dw\t",
    /* table_close    */ "",
};

// Constants are global absolute symbols, which the linker resolves where another
// object uses them as immediates; the tables go where avr-gcc puts its own
// program-memory data, in the low 64 KB of flash.
const Spelling kGas = {
    /* comment_open   */ "\t;",
    /* comment_close  */ "",
    /* prologue       */ "",
    /* global_symbols */ true,
    /* c_objects      */ false,
    /* define_open    */ "\t.set\t",
    /* type_close     */ "",
    /* define_assign  */ ", ",
    /* define_close   */ "",
    /* table_section  */ "\t.section\t.progmem.data,\"a\",@progbits\n",
    /* first_row      */ "\t.word\t",
    /* row_break      */ "\n",
    /* row            */ "\t.word\t",
    /* table_close    */ "",
};

// The objects that include/varnel.h declares; VARNEL_PROGMEM puts the tables
// into program memory on AVR, and VARNEL_CONSTANT gives each constant the type
// the header declares it with (on AVR a struct in program memory, which a
// plain read cannot misread). Including the header first gives them external
// linkage in C++ as well.
const Spelling kC = {
    /* comment_open   */ "\t/* ",
    /* comment_close  */ " */",
    /* prologue       */ "#include \"varnel.h\"\n",
    /* global_symbols */ false,
    /* c_objects      */ true,
    /* define_open    */ "VARNEL_CONSTANT(",
    /* type_close     */ ", ",
    /* define_assign  */ ", ",
    /* define_close   */ ");",
    /* table_section  */ "",
    /* first_row      */ "\n\t",
    /* row_break      */ ",\n",
    /* row            */ "\t",
    /* table_close    */ "\n};",
};

const Spelling& spelling_of(OutputFormat format) {
    switch (format) {
    case OutputFormat::gas: return kGas;
    case OutputFormat::c: return kC;
    default: return kAvra;
    }
}

// One constant of the constants block: its name, its value, its C type, the
// suffix a C constant of that size needs, and its comment.
struct ConstantRow {
    const char* name;
    long long value;
    const char* c_type;
    const char* c_suffix;
    const char* comment;
};

void write_constant(std::FILE* stream, const Spelling& sp, const ConstantRow& row) {
    if (sp.global_symbols) std::fprintf(stream, "\t.global\t%s\n", row.name);
    std::fputs(sp.define_open, stream);
    if (sp.c_objects) std::fprintf(stream, "%s%s", row.c_type, sp.type_close);
    std::fprintf(stream, "%s%s%lld%s%s", row.name, sp.define_assign, row.value, sp.c_objects ? row.c_suffix : "",
                 sp.define_close);
    std::fprintf(stream, "%s%s%s\n", sp.comment_open, row.comment, sp.comment_close);
}

// Writes the comment line that names a section's x range and step.
void write_section_comment(std::FILE* stream, const Spelling& sp, const LookupSection& section) {
    std::fputs(sp.comment_open, stream);
    std::fprintf(stream, "lookup part %d: x=<%d,%d>, step=%f, [fx 8.8dB]", section.number, section.x_first,
                 section.x_last, section.scale);
    std::fprintf(stream, "%s\n", sp.comment_close);
}

// Writes the label and the section's words, eight to a row; the first row
// stands on the label's line in assembler and the last row is left without its
// line end.
void write_section_words(std::FILE* stream, const Spelling& sp, const LookupSection& section, double x0dB) {
    const int words = section.last_index - section.first_index + 1;
    std::fputs(sp.table_section, stream);
    if (sp.global_symbols)
        std::fprintf(stream, "\t.global\t%s\n\t.type\t%s, @object\n\t.size\t%s, %d\n", section.label,
                     section.label, section.label, 2 * words);
    if (sp.c_objects) {
        std::fprintf(stream, "const int16_t %s[%d] VARNEL_PROGMEM = {", section.label, words);
    } else {
        std::fprintf(stream, "%s:", section.label);
    }
    for (int i = section.first_index; i <= section.last_index; ++i) {
        const int k = i - section.first_index;
        if (k % kWordsPerRow != 0) {
            std::fputc(',', stream);
        } else if (k == 0) {
            std::fputs(sp.first_row, stream);
        } else {
            std::fputs(sp.row_break, stream);
            std::fputs(sp.row, stream);
        }
        std::fprintf(stream, "%6d", static_cast<int>(section_entry(section, i, x0dB)));
    }
    std::fputs(sp.table_close, stream);
}

} // namespace

void write_data_comment(std::FILE* stream, std::int32_t db0, std::int32_t dbmax, OutputFormat format) {
    const CommentLevels levels = comment_levels(db0, dbmax);
    const Spelling& sp = spelling_of(format);
    std::fputs(sp.comment_open, stream);
    std::fprintf(stream, "10*log10(x/x0db) data: x0dB^0.5=%d, xmax^0.5=%d (%+.2fdB), xmin^0.5=%d (%+.2fdB)",
                 static_cast<int>(db0), static_cast<int>(dbmax), levels.high, 1, levels.low);
    std::fprintf(stream, "%s\n", sp.comment_close);
}

void write_include(std::FILE* stream, std::int32_t db0, std::int32_t dbmax, OutputFormat format) {
    const Spelling& sp = spelling_of(format);
    const double x0dB = reference_x0db(db0);

    // constants block
    write_data_comment(stream, db0, dbmax, format);
    std::fputs(sp.prologue, stream);
    // dbmax^2 is a whole number up to 4294836225: exact in a long long.
    const ConstantRow rows[] = {
        {"VARNEL_db0", db0, "uint16_t", "", "sqrt(x) for 0dB"},
        {"VARNEL_dbmax", dbmax, "uint16_t", "", "sqrt(x) for max dB"},
        {"VARNEL_dbmax2", static_cast<long long>(dbmax_squared(dbmax)), "uint32_t", "UL", "x for max dB"},
        {"VARNEL_sc1m", kSection1Max, "uint16_t", "", "section 1 max"},
        {"VARNEL_sc2m", kSection2Max, "uint16_t", "", "section 2 max"},
        {"VARNEL_byc1", byte_offset_fx88(1, x0dB), "int16_t", "", "10*log10(2^8/db0^2) [fx 8.8]"},
        {"VARNEL_byc2", byte_offset_fx88(2, x0dB), "int16_t", "", "10*log10(2^16/db0^2) [fx 8.8]"},
        {"VARNEL_byc3", byte_offset_fx88(3, x0dB), "int16_t", "", "10*log10(2^24/db0^2) [fx 8.8]"},
    };
    for (const ConstantRow& row : rows) write_constant(stream, sp, row);
    std::fputc('\n', stream);

    // the three lookup sections, an empty line between neighbours
    for (const LookupSection& section : kLookupSections) {
        write_data_comment(stream, db0, dbmax, format);
        write_section_comment(stream, sp, section);
        write_section_words(stream, sp, section, x0dB);
        std::fputs(section.number < 3 ? "\n\n" : "\n", stream);
    }
}

} // namespace varnel
