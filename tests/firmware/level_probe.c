/* SPDX-License-Identifier: MIT */
/* Calls varnel_level (or the routine VARNEL_PROBE_LEVEL names, such as
 * varnel_level_fast) for each x the simulator gives and reports the level and
 * whether the call kept what avr-gcc code relies on: each call-saved register
 * (r2-r17, r28, r29) holds a value across the call, and r1 is zero after it.
 * Built as C and as C++ (-x c++), with and without -flto and --relax.
 *
 * The simulator writes x into varnel_probe.x when the program writes GPIOR1
 * and reads level and fault when it writes GPIOR2. */
#include <avr/io.h>
#include <stdint.h>

#include "varnel.h"

#ifndef VARNEL_PROBE_LEVEL
#define VARNEL_PROBE_LEVEL varnel_level
#endif

struct varnel_probe {
    uint32_t x;
    int16_t level;
    uint8_t fault; /* 1: a call-saved register changed; 2: r1 not zero */
};
volatile struct varnel_probe varnel_probe;

/* The value register n holds across the call, for input x. */
#define KEPT(n) ((uint8_t)(x0 + 37u * (n)))

/* Two statements: an asm takes at most 30 operands, and "+r" counts twice. */
#define PIN_KEPT()                                                                                              \
    do {                                                                                                        \
        asm volatile("" : "+r"(k2), "+r"(k3), "+r"(k4), "+r"(k5), "+r"(k6), "+r"(k7), "+r"(k8), "+r"(k9),      \
                     "+r"(k10));                                                                                \
        asm volatile("" : "+r"(k11), "+r"(k12), "+r"(k13), "+r"(k14), "+r"(k15), "+r"(k16), "+r"(k17),         \
                     "+r"(k28), "+r"(k29));                                                                     \
    } while (0)

/* A local register variable lives in its register where it is an operand of
 * an asm statement: the empty statements before and after the call pin each
 * value to its register on both sides. Nothing else is free to hold them, so a
 * routine that changed one of those registers changes the value. */
static uint8_t checked_call(void)
{
    uint8_t x0 = (uint8_t)varnel_probe.x;
    register uint8_t k2 asm("r2") = KEPT(2);
    register uint8_t k3 asm("r3") = KEPT(3);
    register uint8_t k4 asm("r4") = KEPT(4);
    register uint8_t k5 asm("r5") = KEPT(5);
    register uint8_t k6 asm("r6") = KEPT(6);
    register uint8_t k7 asm("r7") = KEPT(7);
    register uint8_t k8 asm("r8") = KEPT(8);
    register uint8_t k9 asm("r9") = KEPT(9);
    register uint8_t k10 asm("r10") = KEPT(10);
    register uint8_t k11 asm("r11") = KEPT(11);
    register uint8_t k12 asm("r12") = KEPT(12);
    register uint8_t k13 asm("r13") = KEPT(13);
    register uint8_t k14 asm("r14") = KEPT(14);
    register uint8_t k15 asm("r15") = KEPT(15);
    register uint8_t k16 asm("r16") = KEPT(16);
    register uint8_t k17 asm("r17") = KEPT(17);
    register uint8_t k28 asm("r28") = KEPT(28);
    register uint8_t k29 asm("r29") = KEPT(29);
    uint8_t fault = 0, zero;

    PIN_KEPT();
    varnel_probe.level = VARNEL_PROBE_LEVEL(varnel_probe.x);
    /* Compiled code takes r1 for zero and would compare with it: copy it and
     * clear it in one statement. */
    asm volatile("mov %0, r1\n\tclr r1" : "=r"(zero));
    PIN_KEPT();

    x0 = (uint8_t)varnel_probe.x; /* read again: the register that held it may be the one changed */
    if (k2 != KEPT(2) || k3 != KEPT(3) || k4 != KEPT(4) || k5 != KEPT(5) || k6 != KEPT(6) || k7 != KEPT(7) ||
        k8 != KEPT(8) || k9 != KEPT(9) || k10 != KEPT(10) || k11 != KEPT(11) || k12 != KEPT(12) ||
        k13 != KEPT(13) || k14 != KEPT(14) || k15 != KEPT(15) || k16 != KEPT(16) || k17 != KEPT(17) ||
        k28 != KEPT(28) || k29 != KEPT(29))
        fault |= 1;
    if (zero != 0) fault |= 2;
    return fault;
}

int main(void)
{
    for (;;) {
        GPIOR1 = 0;
        varnel_probe.fault = checked_call();
        GPIOR2 = 0;
    }
}
