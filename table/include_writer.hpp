// SPDX-License-Identifier: MIT
// Writes the include file: the constants block and the three lookup sections,
// with every number taken from the level arithmetic as it is printed. The same
// rows are spelled for avra, for the GNU assembler or as C source.
#ifndef VARNEL_TABLE_INCLUDE_WRITER_HPP
#define VARNEL_TABLE_INCLUDE_WRITER_HPP

#include <cstdint>
#include <cstdio>

namespace varnel {

// The syntax the file is written in.
enum class OutputFormat {
    avra, // avra include file: .equ NAME=value, .dw rows
    gas,  // GNU assembler source: global absolute symbols, .word rows in .progmem.data
    c,    // C99 source defining the objects that include/varnel.h declares
};

// Writes the whole file for db0 and dbmax (both 1280..65535) into an open text
// stream, in the given syntax. Leaves the stream open and unflushed; the caller
// checks and closes it.
void write_include(std::FILE* stream, std::int32_t db0, std::int32_t dbmax,
                   OutputFormat format = OutputFormat::avra);

// Writes the data comment line that heads the constants block and each section.
void write_data_comment(std::FILE* stream, std::int32_t db0, std::int32_t dbmax,
                        OutputFormat format = OutputFormat::avra);

} // namespace varnel

#endif
