/* SPDX-License-Identifier: MIT-0 */
/* varnel_level in portable C99: the level of a 32-bit unsigned x in 1/256 dB
 * relative to x0dB, from the tables of a file written by varnel --format=c.
 *
 * Integer arithmetic on 8, 16 and 32 bits only: no floating point, no division,
 * no 64-bit type. On AVR the tables are read from program memory. The result is
 * the same word, bit for bit, as the AVR routine returns for the same tables.
 *
 * How it works: the leading nonzero byte m of x and the 16 bits below it (fg)
 * stand for x with k whole bytes dropped; the level of x is the level of m.fg
 * plus the byte-shift constant for k. The section that holds m gives the word
 * w0 for the step below m.fg and the next word w1; the fraction t of the step,
 * in 1/256, interpolates between them. Neighbouring words differ by less than
 * 256, so only the low byte of w1 - w0 is used, as the AVR routine does.
 */
#include "varnel.h"

#ifdef __AVR__
#define VARNEL_WORD(p) ((uint16_t)pgm_read_word(p))
#else
#define VARNEL_WORD(p) ((uint16_t)*(p))
#endif

/* Returns the level of x from the sections p1, p2, p3 and the byte-shift
 * constants at byc1, byc2, byc3 (all read through VARNEL_WORD). */
static int16_t varnel_level_from(uint32_t x, const int16_t *p1, const int16_t *p2, const int16_t *p3,
                                 const int16_t *byc1, const int16_t *byc2, const int16_t *byc3)
{
    uint8_t m;          /* leading nonzero byte of x */
    uint16_t fg;        /* the 16 bits below it */
    uint16_t shift = 0; /* byte-shift constant for the bytes dropped */
    const int16_t *w;   /* the word for the step below m.fg */
    uint8_t t;          /* position within the step, in 1/256 */
    uint16_t w0, sum;
    uint8_t d;

    if (x >= 0x1000000UL) {
        m = (uint8_t)(x >> 24);
        fg = (uint16_t)(x >> 8);
        shift = VARNEL_WORD(byc3);
    } else if (x >= 0x10000UL) {
        m = (uint8_t)(x >> 16);
        fg = (uint16_t)x;
        shift = VARNEL_WORD(byc2);
    } else if (x >= 0x100UL) {
        m = (uint8_t)(x >> 8);
        fg = (uint16_t)((uint16_t)x << 8);
        shift = VARNEL_WORD(byc1);
    } else if (x != 0) {
        m = (uint8_t)x;
        fg = 0;
    } else {
        return INT16_MIN;
    }

    if (m >= 48) { /* steps of 4 from x = 48: m.fg = 48 + 4 * (index + t) */
        w = p3 + ((m >> 2) - 12);
        t = (uint8_t)(((m & 3u) << 6) | (fg >> 10));
    } else if (m >= 8) { /* steps of 1 from x = 8 */
        w = p2 + (m - 8);
        t = (uint8_t)(fg >> 8);
    } else { /* steps of 1/8 from x = 1 */
        w = p1 + ((((unsigned)m << 3) | (unsigned)(fg >> 13)) - 8u);
        t = (uint8_t)(fg >> 5);
    }

    w0 = VARNEL_WORD(w);
    d = (uint8_t)(VARNEL_WORD(w + 1) - w0);
    sum = (uint16_t)(w0 + (uint16_t)(((unsigned)d * t) >> 8) + shift);

    /* The 16-bit sum read as a two's complement word, without relying on an
     * implementation-defined conversion. */
    if (sum < 0x8000u) return (int16_t)sum;
    return (int16_t)((int16_t)(sum - 0x8000u) - 0x7FFF - 1);
}

#ifndef VARNEL_LEVEL_FROM_ONLY
int16_t varnel_level(uint32_t x)
{
    return varnel_level_from(x, Tvarnelp1, Tvarnelp2, Tvarnelp3, &VARNEL_byc1, &VARNEL_byc2, &VARNEL_byc3);
}
#endif

/* The level's companions. Each is written once over a level function and its
 * tables, so that the host reference runs the same code with the tables of
 * any db0; firmware gets them over the linked varnel_level. */
typedef int16_t (*varnel_level_fn)(uint32_t x, const void *tables);

/* Returns the smallest x whose level is at least level, UINT32_MAX when no x
 * reaches it. The level never decreases as x grows, so the x below the answer
 * are exactly those under level: a binary search sets the answer's bits from
 * the top, one call of level_of each, 32 in all. */
static uint32_t varnel_x_of_level_by(int16_t level, varnel_level_fn level_of, const void *tables)
{
    uint32_t x = 0; /* every x below it is under level */
    uint32_t bit = 0x80000000UL;

    do {
        /* x | (bit - 1) is the last x below x + bit */
        if (level_of(x | (bit - 1u), tables) < level) x |= bit;
        bit >>= 1;
    } while (bit != 0);
    return x;
}

/* Returns the level of the amplitude a, the level of x = a * a; the product
 * is taken on 32 bits, as int may have only 16. */
static int16_t varnel_level_of_amplitude_by(uint16_t a, varnel_level_fn level_of, const void *tables)
{
    return level_of((uint32_t)a * a, tables);
}

#ifndef VARNEL_LEVEL_FROM_ONLY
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
#endif
