/* SPDX-License-Identifier: MIT */
/* A driver for the portable routine on other targets, run under emulation:
 * reads x as 4-byte little-endian words from the file IN and writes, for
 * each, varnel_level(x) and varnel_level64(x * (2^32 + 1)) as 2-byte
 * little-endian words to the file OUT, whatever the target's byte order.
 *
 *   level_dump IN OUT */
#include <stdint.h>
#include <stdio.h>

#include "varnel.h"

static void put_word(int16_t level, FILE *out)
{
    const uint16_t u = (uint16_t)level;
    putc(u & 0xFF, out);
    putc(u >> 8, out);
}

int main(int argc, char **argv)
{
    FILE *in, *out;
    unsigned char b[4];
    int failed;

    if (argc != 3) return 2;
    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    if (in == NULL || out == NULL) return 3;
    while (fread(b, 1, 4, in) == 4) {
        const uint32_t x = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        put_word(varnel_level(x), out);
        put_word(varnel_level64((uint64_t)x << 32 | x), out);
    }
    failed = ferror(in) != 0;
    if (fclose(out) != 0) failed = 1;
    fclose(in);
    return failed;
}
