/* SPDX-License-Identifier: MIT */
/* Calls the threshold and amplitude functions for each x the simulator gives. The top byte
 * of x picks the call, its low 16 bits are the argument:
 *   0: level = varnel_level_of_amplitude(a);
 *   1: level = the low 16 bits of varnel_x_of_level(level argument);
 *   2: level = the high 16 bits of it.
 * The result of varnel_x_of_level takes two calls: the probe reports 16 bits.
 *
 * The simulator writes x into varnel_probe.x when the program writes GPIOR1
 * and reads level and fault when it writes GPIOR2. */
#include <avr/io.h>
#include <stdint.h>

#include "varnel.h"

struct varnel_probe {
    uint32_t x;
    int16_t level;
    uint8_t fault; /* 1: an unknown call */
};
volatile struct varnel_probe varnel_probe;

int main(void)
{
    for (;;) {
        GPIOR1 = 0;
        const uint32_t x = varnel_probe.x;
        const uint16_t argument = (uint16_t)x;
        uint16_t result = 0;
        uint8_t fault = 0;
        switch ((uint8_t)(x >> 24)) {
        case 0:
            result = (uint16_t)varnel_level_of_amplitude(argument);
            break;
        case 1:
            result = (uint16_t)varnel_x_of_level((int16_t)argument);
            break;
        case 2:
            result = (uint16_t)(varnel_x_of_level((int16_t)argument) >> 16);
            break;
        default:
            fault = 1;
        }
        varnel_probe.level = (int16_t)result;
        varnel_probe.fault = fault;
        GPIOR2 = 0;
    }
}
