/* SPDX-License-Identifier: MIT */
/* The portable routine's generic form (the one AVR, Cortex-M0 and other cores
 * without a one-instruction count of leading zeros build), forced on the host
 * so that it can be held to the host's own form. */
#include "level_reference.h"

#define VARNEL_LEVEL_GENERIC
#define VARNEL_LEVEL_FROM_ONLY
#define VARNEL_LEVEL_NO_THRESHOLD_AMPLITUDE /* held to the host's form only */
#include "varnel_level.c"

int16_t varnel_reference_level_generic(uint32_t x, const struct varnel_level_tables *tables)
{
    return varnel_level_from(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2,
                             &tables->byc3);
}

int16_t varnel_reference_level64_generic(uint64_t x, const struct varnel_level_tables *tables)
{
    return varnel_level64_from(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2,
                               &tables->byc3);
}
