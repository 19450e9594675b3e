/* SPDX-License-Identifier: MIT */
/* Calls varnel_level64 for each x the simulator gives, on the 64-bit
 * x * (2^32 + 1): x in both halves, so that every x from 1 on gives a sum of
 * 2^32 or more and the larger x, the more bytes are dropped.
 *
 * The simulator writes x into varnel_probe.x when the program writes GPIOR1
 * and reads level when it writes GPIOR2. */
#include <avr/io.h>
#include <stdint.h>

#include "varnel.h"

struct varnel_probe {
    uint32_t x;
    int16_t level;
    uint8_t fault; /* always 0: this probe checks no registers */
};
volatile struct varnel_probe varnel_probe;

int main(void)
{
    for (;;) {
        uint32_t x;
        GPIOR1 = 0;
        x = varnel_probe.x;
        varnel_probe.level = varnel_level64((uint64_t)x << 32 | x);
        GPIOR2 = 0;
    }
}
