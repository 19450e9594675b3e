#include "include_writer.hpp"

#include "level_arith.hpp"

namespace varnel {

namespace {

constexpr int kWordsPerRow = 8;

// Writes the comment line that names a section's x range and step.
void write_section_comment(std::FILE* stream, const LookupSection& section) {
    switch (section.number) {
    case 1:
        std::fprintf(stream, "\t;lookup part 1: x=<1,%d>, step=%f, [fx 8.8dB]\n", section.x_last,
                     section.step);
        break;
    case 2:
        std::fprintf(stream, "\t;lookup part 2: x=<%d,%d>, step=%f, [fx 8.8dB]\n", section.x_first,
                     section.x_last, section.step);
        break;
    default:
        std::fprintf(stream, "\t;lookup part 3: x=<%d,256>, step=%f, [fx 8.8dB]\n", section.x_first,
                     section.step);
        break;
    }
}

// Writes the label and the section's words, eight to a .dw row; the first row
// stands on the label's line and the last row is left without its line end.
void write_section_words(std::FILE* stream, const LookupSection& section, double x0dB) {
    std::fprintf(stream, "%s:", section.label);
    for (int i = section.first_index; i <= section.last_index; ++i) {
        const int k = i - section.first_index;
        if (k % kWordsPerRow != 0) {
            std::fputc(',', stream);
        } else {
            if (k != 0) std::fputc('\n', stream);
            std::fputs("\t.dw\t", stream);
        }
        std::fprintf(stream, "%6d", static_cast<int>(section_entry(section, i, x0dB)));
    }
}

} // namespace

void write_data_comment(std::FILE* stream, std::int32_t db0, std::int32_t dbmax) {
    const CommentLevels levels = comment_levels(db0, dbmax);
    std::fprintf(stream,
                 "\t;10*log10(x/x0db) data: x0dB^0.5=%d, xmax^0.5=%d (%+.2fdB), xmin^0.5=%d (%+.2fdB)\n",
                 static_cast<int>(db0), static_cast<int>(dbmax), levels.high, 1, levels.low);
}

void write_include(std::FILE* stream, std::int32_t db0, std::int32_t dbmax) {
    const double x0dB = reference_x0db(db0);

    // constants block
    write_data_comment(stream, db0, dbmax);
    std::fprintf(stream, "\t.equ\tVARNEL_db0=%d\t;sqrt(x) for 0dB\n", static_cast<int>(db0));
    std::fprintf(stream, "\t.equ\tVARNEL_dbmax=%d\t;sqrt(x) for max dB\n", static_cast<int>(dbmax));
    std::fprintf(stream, "\t.equ\tVARNEL_dbmax2=%.0f\t;x for max dB\n", dbmax_squared(dbmax));
    std::fprintf(stream, "\t.equ\tVARNEL_sc1m=%d\t;section 1 max\n", kSection1Max);
    std::fprintf(stream, "\t.equ\tVARNEL_sc2m=%d\t;section 2 max\n", kSection2Max);
    std::fprintf(stream, "\t.equ\tVARNEL_byc1=%d\t;10*log10(2^8/db0^2) [fx 8.8]\n",
                 static_cast<int>(byte_offset_fx88(1, x0dB)));
    std::fprintf(stream, "\t.equ\tVARNEL_byc2=%d\t;10*log10(2^16/db0^2) [fx 8.8]\n",
                 static_cast<int>(byte_offset_fx88(2, x0dB)));
    std::fprintf(stream, "\t.equ\tVARNEL_byc3=%d\t;10*log10(2^24/db0^2) [fx 8.8]\n\n",
                 static_cast<int>(byte_offset_fx88(3, x0dB)));

    // the three lookup sections, an empty line between neighbours
    for (const LookupSection& section : kLookupSections) {
        write_data_comment(stream, db0, dbmax);
        write_section_comment(stream, section);
        write_section_words(stream, section, x0dB);
        std::fputs(section.number < 3 ? "\n\n" : "\n", stream);
    }
}

} // namespace varnel
