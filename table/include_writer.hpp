// Writes the assembler include file: the constants block and the three lookup
// sections, with every number taken from the level arithmetic as it is printed.
#ifndef VARNEL_TABLE_INCLUDE_WRITER_HPP
#define VARNEL_TABLE_INCLUDE_WRITER_HPP

#include <cstdint>
#include <cstdio>

namespace varnel {

// Writes the whole include file for db0 and dbmax (both 1280..65535) into an open
// text stream. Leaves the stream open and unflushed; the caller checks and closes it.
void write_include(std::FILE* stream, std::int32_t db0, std::int32_t dbmax);

// Writes the data comment line that heads the constants block and each section.
void write_data_comment(std::FILE* stream, std::int32_t db0, std::int32_t dbmax);

} // namespace varnel

#endif
