/* SPDX-License-Identifier: MIT */
/* The portable routine's generic form (the one AVR, Cortex-M0 and other cores
 * without a one-instruction count of leading zeros build), forced on the host
 * so that it can be held to the host's own form. */
#include "level_reference.h"

#define VARNEL_LEVEL_GENERIC
#include "varnel_level_core.h"

int16_t varnel_reference_level_generic(uint32_t x, const struct varnel_level_tables *tables)
{
    return varnel_level_at(x, tables->p1, tables->p2, tables->p3, &tables->byc1, &tables->byc2, &tables->byc3);
}

int16_t varnel_reference_level64_generic(uint64_t x, const struct varnel_level_tables *tables)
{
    uint32_t y;
    const uint8_t j = varnel_dropped_bytes(x, &y);
    return varnel_with_bytes(varnel_reference_level_generic(y, tables), j, &tables->byc1, &tables->byc2,
                             &tables->byc3);
}
