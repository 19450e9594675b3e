/* SPDX-License-Identifier: MIT */
/* The portable varnel_level and its threshold and amplitude functions on the
 * host, for any db0 chosen at run time: the arithmetic of c/varnel_level.c
 * (c/varnel_level_core.h), given tables in memory instead of the linked
 * tables file. The tests
 * hold the AVR routines (avra and GNU assembler) and the C routine built for
 * the chip and for other targets to it, bit for bit; the benchmarks and the
 * web page compute with it. */
#ifndef VARNEL_REFERENCE_LEVEL_REFERENCE_H
#define VARNEL_REFERENCE_LEVEL_REFERENCE_H

#include <stdint.h>

/* The table layout by name; by its path in the repository, so that every
 * build of the reference finds it whatever its include folders. */
#include "../include/varnel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The words and byte-shift constants of one tables file. */
struct varnel_level_tables {
    int16_t p1[VARNEL_P1_WORDS]; /* Tvarnelp1 */
    int16_t p2[VARNEL_P2_WORDS]; /* Tvarnelp2 */
    int16_t p3[VARNEL_P3_WORDS]; /* Tvarnelp3 */
    int16_t byc1, byc2, byc3;
};

/* Returns what varnel_level(x) returns when linked with these tables, in the
 * form this compiler selects for the host. */
int16_t varnel_reference_level(uint32_t x, const struct varnel_level_tables *tables);

/* Returns what varnel_x_of_level(level) returns when linked with these tables. */
uint32_t varnel_reference_x_of_level(int16_t level, const struct varnel_level_tables *tables);

/* Returns what varnel_level_of_amplitude(a) returns when linked with these tables. */
int16_t varnel_reference_level_of_amplitude(uint16_t a, const struct varnel_level_tables *tables);

/* The same from the generic form (VARNEL_LEVEL_GENERIC), which small cores build. */
int16_t varnel_reference_level_generic(uint32_t x, const struct varnel_level_tables *tables);

/* Returns what varnel_level64(x) returns when linked with these tables, in
 * the host's form and in the generic form. */
int16_t varnel_reference_level64(uint64_t x, const struct varnel_level_tables *tables);
int16_t varnel_reference_level64_generic(uint64_t x, const struct varnel_level_tables *tables);

/* 1 when varnel_reference_level is the branch-free form, 0 when the host
 * builds the generic form as well. */
extern const int varnel_reference_branch_free;

#ifdef __cplusplus
}
#endif

#endif
