/* SPDX-License-Identifier: MIT */
/* Builds the portable routine without its linked tables and calls it with
 * tables given at run time, in the form the host's compiler selects. */
#include "level_reference.h"

#define VARNEL_LEVEL_FROM_ONLY
#include "varnel_level.c"

const int varnel_reference_branch_free = VARNEL_LEVEL_BRANCH_FREE;

int16_t varnel_reference_level(uint32_t x, const struct varnel_level_tables *tables)
{
    return varnel_level_from(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2,
                             &tables->byc3);
}

int16_t varnel_reference_level64(uint64_t x, const struct varnel_level_tables *tables)
{
    return varnel_level64_from(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2,
                               &tables->byc3);
}
