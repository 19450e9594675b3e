/* SPDX-License-Identifier: MIT-0 */
/* A level meter on an AVR, in C: the level in dB of a signal, block by block.
 *
 * A meter squares each sample and keeps a running sum of the squares; at the
 * end of a block that sum is the signal's energy over the block, and its level
 * in dB is what the meter shows. varnel_level turns the 32-bit sum into dB in
 * about 50 cycles, without floating point (its fast form varnel_level_fast,
 * chosen with make LEVEL=varnel_level_fast, in about 40):
 *
 *   level = 10*log10(sum / x0dB) in 1/256 dB, x0dB = DB0^2 (see the Makefile)
 *
 * The samples come from a test tone here, so that the example runs anywhere,
 * a simulator included; a real meter reads its ADC in next_sample(). The
 * levels are left in levels[] for a debugger, a display or a serial port.
 */
#include <avr/interrupt.h>
#include <avr/sleep.h>
#include <stdint.h>

#include "varnel.h"

/* The routine the meter calls: varnel_level or varnel_level_fast (the Makefile's LEVEL). */
#ifndef VARNEL_LEVEL
#define VARNEL_LEVEL varnel_level
#endif

#define BLOCK 256 /* samples per level */
#define BLOCKS 8  /* levels measured before the example stops */

uint32_t sums[BLOCKS];  /* the sum of squares of each block */
int16_t levels[BLOCKS]; /* its level, 1/256 dB relative to x0dB */

/* The test tone: a triangle wave of 32 samples per period whose peak, 2048 in
 * the first block, halves from one block to the next, so that each level is
 * about 6.02 dB below the one before. Samples fit a 12-bit signed ADC. */
static int16_t next_sample(uint16_t n)
{
    uint8_t phase = (uint8_t)(n % 32u);
    int16_t triangle = (int16_t)(phase < 16 ? phase : 32 - phase) * 2 - 16; /* -16..16 */
    return (int16_t)(triangle * (int16_t)(128u >> (n / BLOCK)));
}

int main(void)
{
    uint16_t n = 0;
    uint8_t b;

    for (b = 0; b < BLOCKS; ++b) {
        uint32_t sum = 0; /* at most 256 * 2048^2 = 2^30: no overflow */
        uint16_t i;
        for (i = 0; i < BLOCK; ++i, ++n) {
            int16_t s = next_sample(n);
            sum += (uint32_t)((int32_t)s * s);
        }
        sums[b] = sum;
        levels[b] = VARNEL_LEVEL(sum);
    }

    /* Done: power down with interrupts off, for good (a simulator stops here). */
    set_sleep_mode(SLEEP_MODE_PWR_DOWN);
    cli();
    sleep_enable();
    sleep_cpu();
    for (;;) {
    }
}
