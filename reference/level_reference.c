/* SPDX-License-Identifier: MIT */
/* The portable routine's arithmetic and its threshold and amplitude functions
 * with tables given at run time, in the form the host's compiler selects. */
#include "level_reference.h"

#include "varnel_level_core.h"

const int varnel_reference_branch_free = VARNEL_LEVEL_BRANCH_FREE;

int16_t varnel_reference_level(uint32_t x, const struct varnel_level_tables *tables)
{
    return varnel_level_at(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2, &tables->byc3);
}

/* varnel_reference_level in the shape the threshold and amplitude functions
 * call. */
static int16_t level_with_tables(uint32_t x, const void *tables)
{
    return varnel_reference_level(x, (const struct varnel_level_tables *)tables);
}

uint32_t varnel_reference_x_of_level(int16_t level, const struct varnel_level_tables *tables)
{
    return varnel_x_of_level_by(level, level_with_tables, tables);
}

int16_t varnel_reference_level_of_amplitude(uint16_t a, const struct varnel_level_tables *tables)
{
    return varnel_level_of_amplitude_by(a, level_with_tables, tables);
}

int16_t varnel_reference_level64(uint64_t x, const struct varnel_level_tables *tables)
{
    uint32_t y;
    const uint8_t j = varnel_dropped_bytes(x, &y);
    return varnel_with_bytes(varnel_reference_level(y, tables), j, &tables->byc1, &tables->byc2, &tables->byc3);
}
