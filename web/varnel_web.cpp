// SPDX-License-Identifier: MIT
// The page's way into the tool, built to WebAssembly: the fields are read as
// the command line reads db0 and dbmax, the file is written by the include
// writer into memory, and levels, thresholds and the error come from the
// portable C routine (c/varnel_level_core.h) given the tables of the chosen db0.
// Everything the page shows is computed here; the script only draws it.
#include "console_text.hpp"
#include "include_writer.hpp"
#include "level_argument.hpp"
#include "level_arith.hpp"
#include "level_reference.h"
#include "level_tables.hpp"
#include "run_status.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define VARNEL_WEB_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

// The texts of the two fields, as the script writes them (UTF-8, NUL-ended).
char* g_field_text[2];

// The values of the fields once both are accepted.
std::int32_t g_db0 = 0;
std::int32_t g_dbmax = 0;

// The file last written: under 3 KB in every format; a file that does not
// fit is refused, not cut.
char g_file[32 * 1024];

// The tables and the reference x of the db0 the levels are computed for.
varnel_level_tables g_tables;
double g_x0db = 1.0;

// The plot: column c holds every x from g_first_x[c] to g_first_x[c + 1] - 1
// (the last column up to 2^32 - 1), empty where the two are equal.
constexpr int kMaxColumns = 4096;
std::uint32_t g_first_x[kMaxColumns + 1];
std::int32_t g_column_level[kMaxColumns]; // the routine's level at the column's first x
double g_error_low[kMaxColumns];          // lowest error over every x of the column, 1/256 dB
double g_error_high[kMaxColumns];         // highest error over every x of the column, 1/256 dB

// Returns the exact level of x in 1/256 dB, 2560 * log10(x / x0dB).
double exact_level_fx88(std::uint32_t x) { return 2560.0 * std::log10(static_cast<double>(x) / g_x0db); }

std::int32_t routine_level(std::uint32_t x) { return varnel_reference_level(x, &g_tables); }

// The first x of column c of `columns` on a logarithmic scale of x from 1 to
// 2^32: the least integer not below 2^(32 c / columns).
std::uint32_t column_first_x(int c, int columns) {
    return static_cast<std::uint32_t>(std::ceil(std::exp2(32.0 * c / columns)));
}

} // namespace

// Returns room for n bytes of the text of field 0 (db0) or 1 (dbmax), kept
// until the next call for that field; null when memory runs out.
VARNEL_WEB_EXPORT("field_text") char* field_text(int field, std::uint32_t n) {
    char* p = static_cast<char*>(std::realloc(g_field_text[field & 1], n + 1));
    if (p != nullptr) {
        p[0] = '\0';
        g_field_text[field & 1] = p;
    }
    return p;
}

// Reads both fields as the tool reads its first two arguments, db0 first, and
// returns the tool's status: 0, or 2 to 5 for the first check that fails.
VARNEL_WEB_EXPORT("read_fields") int read_fields() {
    const varnel::LevelArgument db0 = varnel::read_level_argument(g_field_text[0] ? g_field_text[0] : "");
    if (db0.outcome != varnel::LevelOutcome::value) {
        return db0.outcome == varnel::LevelOutcome::unreadable ? varnel::status_db0_unreadable
                                                               : varnel::status_db0_out_of_range;
    }
    const varnel::LevelArgument dbmax = varnel::read_level_argument(g_field_text[1] ? g_field_text[1] : "");
    if (dbmax.outcome != varnel::LevelOutcome::value) {
        return dbmax.outcome == varnel::LevelOutcome::unreadable ? varnel::status_dbmax_unreadable
                                                                 : varnel::status_dbmax_out_of_range;
    }
    g_db0 = db0.value;
    g_dbmax = dbmax.value;
    return varnel::status_done;
}

VARNEL_WEB_EXPORT("db0") std::int32_t db0() { return g_db0; }
VARNEL_WEB_EXPORT("dbmax") std::int32_t dbmax() { return g_dbmax; }

// Returns the tool's message for a status of read_fields, as it prints it
// after the usage line; empty for 0.
VARNEL_WEB_EXPORT("status_message") const char* status_message(int status) {
    switch (status) {
    case varnel::status_db0_unreadable:
    case varnel::status_db0_out_of_range: return varnel::kInvalidDb0Message;
    case varnel::status_dbmax_unreadable:
    case varnel::status_dbmax_out_of_range: return varnel::kInvalidDbmaxMessage;
    default: return "";
    }
}

// The pieces of the tool's message for an unknown format: start, name, end.
VARNEL_WEB_EXPORT("unknown_format_start") const char* unknown_format_start() { return varnel::kUnknownFormatStart; }
VARNEL_WEB_EXPORT("quoted_end") const char* quoted_end() { return varnel::kQuotedEnd; }

// Writes the file for db0 and dbmax in format 0 (avra), 1 (gas) or 2 (c) and
// returns its length in bytes, read with file_bytes; -1 for values the tool
// refuses, an unknown format or a file that does not fit.
VARNEL_WEB_EXPORT("write_file") int write_file(std::int32_t db0, std::int32_t dbmax, int format) {
    using varnel::OutputFormat;
    static const OutputFormat kFormats[] = {OutputFormat::avra, OutputFormat::gas, OutputFormat::c};
    const auto accepted = [](std::int32_t v) { return v >= varnel::kLevelMin && v <= varnel::kLevelMax; };
    if (!accepted(db0) || !accepted(dbmax) || format < 0 || format > 2) return -1;
    std::FILE* stream = fmemopen(g_file, sizeof g_file, "w");
    if (stream == nullptr) return -1;
    varnel::write_include(stream, db0, dbmax, kFormats[format]);
    const long length = std::ftell(stream);
    const bool failed = std::ferror(stream) != 0;
    // fmemopen writes a final NUL while there is room: a file as long as the
    // buffer may have been cut.
    if (std::fclose(stream) != 0 || failed || length < 0 || length >= static_cast<long>(sizeof g_file) - 1) return -1;
    return static_cast<int>(length);
}

VARNEL_WEB_EXPORT("file_bytes") const char* file_bytes() { return g_file; }

// Sets the tables the levels below are computed with: those of the file for db0.
VARNEL_WEB_EXPORT("use_db0") void use_db0(std::int32_t db0) {
    g_tables = varnel::level_tables_for(db0);
    g_x0db = varnel::reference_x0db(db0);
}

// varnel_level(x) with the tables of use_db0, in 1/256 dB.
VARNEL_WEB_EXPORT("level") std::int32_t level(std::uint32_t x) { return routine_level(x); }

// varnel_x_of_level(level) with the same tables: the least x whose level is at
// least level, 2^32 - 1 when none reaches it.
VARNEL_WEB_EXPORT("x_of_level") std::uint32_t x_of_level(std::int32_t level) {
    return varnel_reference_x_of_level(static_cast<std::int16_t>(level), &g_tables);
}

VARNEL_WEB_EXPORT("exact_level") double exact_level(std::uint32_t x) { return exact_level_fx88(x); }

// Fills the plot's columns (at most kMaxColumns) for the tables of use_db0 and
// returns their number. The error band of a column is exact: the lowest and
// highest error over every x in it. The level never decreases as x grows, so
// the x of one level form a run from x_of_level(L) to x_of_level(L + 1) - 1;
// over a run the exact level grows, so the error is highest at the run's
// first x and lowest at its last. Each run (about 24700, one per level word)
// is therefore met at two x per column it touches.
VARNEL_WEB_EXPORT("fill_columns") int fill_columns(int columns) {
    if (columns < 1) return 0;
    if (columns > kMaxColumns) columns = kMaxColumns;
    for (int c = 0; c < columns; ++c) {
        g_first_x[c] = column_first_x(c, columns);
        g_error_low[c] = HUGE_VAL;
        g_error_high[c] = -HUGE_VAL;
    }
    g_first_x[columns] = 0; // 2^32, past the last x
    for (int c = 0; c < columns; ++c) g_column_level[c] = routine_level(g_first_x[c]);

    // The last x of column c, for a column that is not empty.
    const auto last_x = [columns](int c) { return c + 1 < columns ? g_first_x[c + 1] - 1 : UINT32_MAX; };
    int c = 0;
    std::uint32_t x = 1;
    for (;;) {
        const std::int32_t value = routine_level(x);
        std::uint32_t run_last = UINT32_MAX;
        if (value < INT16_MAX) {
            const std::uint32_t next = varnel_reference_x_of_level(static_cast<std::int16_t>(value + 1), &g_tables);
            // 2^32 - 1 also stands for "no x reaches the level".
            if (next != UINT32_MAX || routine_level(UINT32_MAX) > value) run_last = next - 1;
        }
        // Each column the run touches, from the run's first x in it to its last.
        for (std::uint32_t from = x;;) {
            while (from > last_x(c)) ++c; // the columns before, empty ones included
            const std::uint32_t to = run_last < last_x(c) ? run_last : last_x(c);
            const double high = value - exact_level_fx88(from), low = value - exact_level_fx88(to);
            if (high > g_error_high[c]) g_error_high[c] = high;
            if (low < g_error_low[c]) g_error_low[c] = low;
            if (to == run_last) break;
            from = to + 1;
        }
        if (run_last == UINT32_MAX) break;
        x = run_last + 1;
    }
    return columns;
}

VARNEL_WEB_EXPORT("column_first_x") const std::uint32_t* column_first_x_array() { return g_first_x; }
VARNEL_WEB_EXPORT("column_level") const std::int32_t* column_level_array() { return g_column_level; }
VARNEL_WEB_EXPORT("column_error_low") const double* column_error_low_array() { return g_error_low; }
VARNEL_WEB_EXPORT("column_error_high") const double* column_error_high_array() { return g_error_high; }
