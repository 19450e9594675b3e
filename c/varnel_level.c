/* SPDX-License-Identifier: MIT-0 */
/* varnel_level in portable C99: the level of a 32-bit unsigned x in 1/256 dB
 * relative to x0dB, from the tables of a file written by varnel --format=c;
 * off AVR varnel_level_fast is the same function under the name of the AVR
 * routine's fast form; varnel_level64 does the same for a 64-bit x;
 * varnel_x_of_level and varnel_level_of_amplitude are built over
 * varnel_level (see varnel.h).
 *
 * The arithmetic is in varnel_level_core.h, which must lie beside this file;
 * this file gives it the linked tables. The result is the same word, bit for
 * bit, as the AVR routine returns for the same tables.
 */
#include "varnel_level_core.h"

/* The linked tables must come from a file written with --format=c: the
 * routine refers to its mark varnel_tables_format_c (see varnel.h), so that a
 * program without that file, or with the GNU assembler tables (whose
 * constants are absolute symbols this routine would read as addresses),
 * fails to link naming it. Where the mark is a symbol without bytes, the
 * reference is a relocation without bytes at the start of varnel_level, or,
 * on AVR parts with far reads, in the statement that forms each table
 * address (see VARNEL_FAR_AT); elsewhere it is a pointer. */
#if !VARNEL_FORMAT_MARK_WITHOUT_BYTES
const unsigned char *const varnel_tables_format_c_reference = &varnel_tables_format_c;
#endif

/* Where a constant of the linked tables file lies (VARNEL_CONSTANT_AT), and
 * the statement that names its mark at the start of varnel_level
 * (VARNEL_NEEDS_C_TABLES). Parts with far reads name the linked tables where
 * they read them, and each of those reads names the mark (see VARNEL_FAR_AT
 * in varnel_level_core.h). */
#ifdef __AVR__
#define VARNEL_CONSTANT_AT(name) (&(name).read_with_pgm_read_word)
#else
#define VARNEL_CONSTANT_AT(name) (&(name))
#endif
#if VARNEL_FORMAT_MARK_WITHOUT_BYTES && !VARNEL_FAR_READS
#define VARNEL_NEEDS_C_TABLES() __asm__(VARNEL_C_TABLES_REFERENCE)
#else
#define VARNEL_NEEDS_C_TABLES() ((void)0)
#endif

#if VARNEL_LEVEL_BRANCH_FREE
/* The linked tables, for the branch-free form: address constants less an
 * integer, which GCC and Clang accept in a static initializer. */
static const struct varnel_words varnel_linked_words = {
    {(uintptr_t)Tvarnelp1 - VARNEL_P1_STEP0, (uintptr_t)Tvarnelp2 - VARNEL_P2_STEP0,
     (uintptr_t)Tvarnelp3 - VARNEL_P3_STEP0},
    {&VARNEL_byc3, &VARNEL_byc2, &VARNEL_byc1, &varnel_no_shift}};
#endif

int16_t varnel_level(uint32_t x)
{
    VARNEL_NEEDS_C_TABLES();
#if VARNEL_LEVEL_BRANCH_FREE
    return varnel_level_of(x, &varnel_linked_words);
#elif VARNEL_FAR_READS
    return varnel_level_at(x);
#else
    return varnel_level_at(x, Tvarnelp1, Tvarnelp2, Tvarnelp3, VARNEL_CONSTANT_AT(VARNEL_byc1),
                           VARNEL_CONSTANT_AT(VARNEL_byc2), VARNEL_CONSTANT_AT(VARNEL_byc3));
#endif
}

#ifndef __AVR__
/* The name of the AVR routine's fast form (see varnel.h) off AVR, where the
 * C routine is the one form. On AVR the name is that of avr/varnel_level.S. */
int16_t varnel_level_fast(uint32_t x)
{
    return varnel_level(x);
}
#endif

int16_t varnel_level64(uint64_t x)
{
    uint32_t y;
    const uint8_t j = varnel_dropped_bytes(x, &y);
#if VARNEL_FAR_READS
    return varnel_with_bytes(varnel_level(y), j);
#else
    return varnel_with_bytes(varnel_level(y), j, VARNEL_CONSTANT_AT(VARNEL_byc1), VARNEL_CONSTANT_AT(VARNEL_byc2),
                             VARNEL_CONSTANT_AT(VARNEL_byc3));
#endif
}

/* varnel_level in the shape the threshold and amplitude functions call. */
static int16_t varnel_linked_level(uint32_t x, const void *tables)
{
    (void)tables;
    return varnel_level(x);
}

uint32_t varnel_x_of_level(int16_t level)
{
    return varnel_x_of_level_by(level, varnel_linked_level, 0);
}

int16_t varnel_level_of_amplitude(uint16_t a)
{
    return varnel_level_of_amplitude_by(a, varnel_linked_level, 0);
}
