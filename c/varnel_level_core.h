/* SPDX-License-Identifier: MIT-0 */
/* The arithmetic of varnel_level and varnel_level64, over the tables of one
 * tables file given by where their words lie: varnel_level.c includes it and
 * gives it the linked tables. Keep the two files side by side.
 *
 * Integer arithmetic on 8, 16 and 32 bits only (varnel_level64 also takes a
 * uint64_t apart into two 32-bit halves): no floating point, no division. On
 * AVR the tables are read from program memory, with far reads (ELPM) on parts
 * with more than 64 KB of it, so the tables may lie anywhere in flash.
 *
 * How it works: the leading nonzero byte m of x and the 16 bits below it (fg)
 * stand for x with k whole bytes dropped; the level of x is the level of m.fg
 * plus the byte-shift constant for k. The section that holds m gives the word
 * w0 for the step below m.fg and the next word w1; the fraction f of the step,
 * in 1/256, interpolates between them. Neighbouring words differ by less than
 * 256, so only the low byte of w1 - w0 is used, as the AVR routine does.
 *
 * Two forms compute the same word for every x. Where counting leading zeros
 * is one instruction (GCC and Clang on x86-64, AArch64, ARM cores with CLZ
 * such as ARMv7-M, RISC-V with Zbb), a branch-free form finds k with
 * __builtin_clz (on x86-64 without LZCNT with comparisons, see below) and
 * the section with comparisons, and indexes small arrays of per-section
 * addresses and shifts: no branch depends on x but the test for x = 0. The
 * generic form elsewhere (AVR, Cortex-M0, 8-bit and other compilers) tests
 * the bytes of x in turn, which small cores do fastest. Define
 * VARNEL_LEVEL_GENERIC to build the generic form everywhere.
 */
#ifndef VARNEL_LEVEL_CORE_H
#define VARNEL_LEVEL_CORE_H

#include "varnel.h"

#if !defined(VARNEL_LEVEL_GENERIC) && (defined(__GNUC__) || defined(__clang__)) &&                             \
    (defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_FEATURE_CLZ) || defined(__riscv_zbb))
#define VARNEL_LEVEL_BRANCH_FREE 1
#else
#define VARNEL_LEVEL_BRANCH_FREE 0
#endif

/* The statement that names the mark of a C tables file, varnel_tables_format_c
 * (see varnel.h), where the mark is a symbol without bytes: a relocation
 * without bytes. */
#if VARNEL_FORMAT_MARK_WITHOUT_BYTES
#define VARNEL_C_TABLES_REFERENCE ".globl varnel_tables_format_c\n\t.reloc ., BFD_RELOC_NONE, varnel_tables_format_c\n\t"
#else
#define VARNEL_C_TABLES_REFERENCE ""
#endif

/* AVR parts with more than 64 KB of program memory read the tables with far
 * reads (ELPM). */
#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)
#define VARNEL_FAR_READS 1
#else
#define VARNEL_FAR_READS 0
#endif

/* Where a word lies (varnel_word_at), how to read it (VARNEL_WORD), the word k
 * places further on (VARNEL_STEP), and where section n of the tables and
 * byte-shift constant n lie (VARNEL_P, VARNEL_BYC). */
#if VARNEL_FAR_READS
/* More than 64 KB of program memory: a 16-bit pointer (LPM) cannot reach data
 * linked above 64 KB, so every word is read with ELPM from its 32-bit byte
 * address, taken from the symbol by the linker. */
typedef uint_farptr_t varnel_word_at;
#define VARNEL_WORD(a) ((uint16_t)pgm_read_word_far(a))
#define VARNEL_STEP(a, k) ((a) + 2u * (uint32_t)(k))
/* The 24-bit address of a symbol, as pgm_get_far_address gives it, but
 * without volatile: the compiler forms it only on the paths that read it.
 * It names the mark of the C tables file too, in the statement that forms
 * the address (a statement of its own would stop a tail call). */
#define VARNEL_FAR_AT(name)                                                                                     \
    __extension__({                                                                                             \
        uint_farptr_t at_;                                                                                      \
        __asm__(VARNEL_C_TABLES_REFERENCE "ldi %A0, lo8(%1)\n\tldi %B0, hi8(%1)\n\tldi %C0, hh8(%1)\n\tclr %D0"    \
                : "=d"(at_)                                                                                     \
                : "i"(&(name)));                                                                                \
        at_;                                                                                                    \
    })
/* Such a part has no tables but the linked ones, and the routine names each
 * where it reads it, so that each far address is formed on the path that
 * reads it: passed as arguments, all six would be formed (and kept in
 * registers or on the stack) before the first test of x. */
#define VARNEL_P(n) VARNEL_FAR_AT(Tvarnelp##n)
#define VARNEL_BYC(n) VARNEL_FAR_AT(VARNEL_byc##n)
#elif defined(__AVR__)
typedef const int16_t *varnel_word_at;
#define VARNEL_WORD(p) ((uint16_t)pgm_read_word(p))
#define VARNEL_STEP(p, k) ((p) + (k))
#else
typedef const int16_t *varnel_word_at;
#define VARNEL_WORD(p) ((uint16_t)*(p))
#define VARNEL_STEP(p, k) ((p) + (k))
#endif
#if !VARNEL_FAR_READS
/* Section n of the tables and byte-shift constant n, from the arguments
 * p1, p2, p3 (the words of Tvarnelp1, Tvarnelp2, Tvarnelp3) and byc1, byc2,
 * byc3 (where VARNEL_byc1, VARNEL_byc2, VARNEL_byc3 lie). */
#define VARNEL_P(n) p##n
#define VARNEL_BYC(n) byc##n
#endif

/* Returns the 16-bit sum w0 + d*f/256 + shift, with d the low byte of
 * w1 - w0, read as a two's complement word without relying on an
 * implementation-defined conversion. */
static int16_t varnel_interpolated(uint16_t w0, uint16_t w1, uint8_t f, uint16_t shift)
{
    const uint8_t d = (uint8_t)(w1 - w0);
    const uint16_t sum = (uint16_t)(w0 + (uint16_t)(((unsigned)d * f) >> 8) + shift);

    if (sum < 0x8000u) return (int16_t)sum;
    return (int16_t)((int16_t)(sum - 0x8000u) - 0x7FFF - 1);
}

#if VARNEL_LEVEL_BRANCH_FREE
/* What the branch-free form reads, indexed by section and by byte count. */
struct varnel_words {
    /* The address of each section's word 0, less 2 bytes for each step below
     * it (VARNEL_Pn_STEP0): the steps of sections 1, 2 and 3 start at step
     * numbers 8, 8 and 12. */
    uintptr_t step0[3];
    /* The byte-shift constant for 0, 8, 16 and 24 leading zero bits rounded
     * down to whole bytes (x has 3, 2, 1 or 0 whole bytes below its leading
     * one). */
    varnel_word_at shift_by_zeros[4];
};

static const int16_t varnel_no_shift = 0;

/* Bytes from a section's word 0 back to where its step 0 would lie. */
#define VARNEL_P1_STEP0 (2u * VARNEL_P1_FIRST_STEP)
#define VARNEL_P2_STEP0 (2u * VARNEL_P2_FIRST_STEP)
#define VARNEL_P3_STEP0 (2u * VARNEL_P3_FIRST_STEP)

/* Returns the level of x from the words at t, without a branch on x but for
 * x = 0: each choice is an index computed from comparisons.
 *
 * u is x shifted left by whole bytes until its leading nonzero byte m is the
 * top byte (by its leading zeros rounded down to a multiple of 8), so u >> 8
 * is m.fg. A section with steps of 2^-e in m reads v = u >> (16 - e): its
 * step number above the 8 bits of the fraction f. Steps of 1/8 (e = 3), of 1
 * and of 4 (e = -2) give shifts of 13, 16 and 18. */
static int16_t varnel_level_of(uint32_t x, const struct varnel_words *t)
{
    static const uint8_t step_shift[3] = {16 - VARNEL_P1_STEP_BITS, 16 - VARNEL_P2_STEP_BITS, 16 - VARNEL_P3_STEP_BITS};
    unsigned zeros, s; /* leading zero bits, rounded down to whole bytes; the section */
    uint32_t u, v;
    varnel_word_at w;

    if (x == 0) return INT16_MIN;
#if defined(__x86_64__) && !defined(__LZCNT__)
    /* Without LZCNT the count is BSR, which leaves its result register as it
     * was for x = 0: the processor waits for whatever that register last held
     * (with Clang, the previous call's result), and calls in a row run one
     * after the other. Comparisons count the whole zero bytes without that. */
    zeros = 24u - 8u * ((unsigned)(x > 0xFFu) + (unsigned)(x > 0xFFFFu) + (unsigned)(x > 0xFFFFFFu));
#else
    zeros = (unsigned)__builtin_clz(x) & 24u;
#endif
    u = x << zeros;
    s = (unsigned)(u >= ((uint32_t)VARNEL_SECTION2_START << 24)) + /* m >= 8 */
        (unsigned)(u >= ((uint32_t)VARNEL_SECTION3_START << 24));  /* m >= 48 */
    v = u >> step_shift[s];
    w = (varnel_word_at)(t->step0[s] + 2u * (v >> 8));
    return varnel_interpolated(VARNEL_WORD(w), VARNEL_WORD(w + 1), (uint8_t)v,
                               VARNEL_WORD(t->shift_by_zeros[zeros >> 3]));
}

/* Returns the level of x from the sections p1, p2, p3 and the byte-shift
 * constants at byc1, byc2, byc3, in the branch-free form. */
static inline int16_t varnel_level_at(uint32_t x, varnel_word_at p1, varnel_word_at p2, varnel_word_at p3,
                                      varnel_word_at byc1, varnel_word_at byc2, varnel_word_at byc3)
{
    struct varnel_words words;
    words.step0[0] = (uintptr_t)p1 - VARNEL_P1_STEP0;
    words.step0[1] = (uintptr_t)p2 - VARNEL_P2_STEP0;
    words.step0[2] = (uintptr_t)p3 - VARNEL_P3_STEP0;
    words.shift_by_zeros[0] = byc3;
    words.shift_by_zeros[1] = byc2;
    words.shift_by_zeros[2] = byc1;
    words.shift_by_zeros[3] = &varnel_no_shift;
    return varnel_level_of(x, &words);
}
#else
/* Returns the level of x from the sections p1, p2, p3 and the byte-shift
 * constants at byc1, byc2, byc3 (all read through VARNEL_WORD), in the
 * generic form; on parts with far reads, from the linked tables. Those take
 * no table arguments: even arguments that are never read change the code
 * avr-gcc makes of the function. */
#if VARNEL_FAR_READS
static int16_t varnel_level_at(uint32_t x)
#else
static int16_t varnel_level_at(uint32_t x, varnel_word_at p1, varnel_word_at p2, varnel_word_at p3,
                               varnel_word_at byc1, varnel_word_at byc2, varnel_word_at byc3)
#endif
{
    uint8_t m;          /* leading nonzero byte of x */
    uint16_t fg;        /* the 16 bits below it */
    uint16_t shift = 0; /* byte-shift constant for the bytes dropped */
    varnel_word_at w;   /* the word for the step below m.fg */
    uint8_t f;          /* position within the step, in 1/256 */

    if (x >= 0x1000000UL) {
        m = (uint8_t)(x >> 24);
        fg = (uint16_t)(x >> 8);
        shift = VARNEL_WORD(VARNEL_BYC(3));
    } else if (x >= 0x10000UL) {
        m = (uint8_t)(x >> 16);
        fg = (uint16_t)x;
        shift = VARNEL_WORD(VARNEL_BYC(2));
    } else if (x >= 0x100UL) {
        m = (uint8_t)(x >> 8);
        fg = (uint16_t)((uint16_t)x << 8);
        shift = VARNEL_WORD(VARNEL_BYC(1));
    } else if (x != 0) {
        m = (uint8_t)x;
        fg = 0;
    } else {
        return INT16_MIN;
    }

    if (m >= VARNEL_SECTION3_START) { /* steps of 4 from x = 48: m.fg = 48 + 4 * (index + f) */
        w = VARNEL_STEP(VARNEL_P(3), (m >> 2) - VARNEL_P3_FIRST_STEP);
        f = (uint8_t)(((m & 3u) << 6) | (fg >> 10));
    } else if (m >= VARNEL_SECTION2_START) { /* steps of 1 from x = 8 */
        w = VARNEL_STEP(VARNEL_P(2), m - VARNEL_P2_FIRST_STEP);
        f = (uint8_t)(fg >> 8);
    } else { /* steps of 1/8 from x = 1 */
        w = VARNEL_STEP(VARNEL_P(1), (((unsigned)m << 3) | (unsigned)(fg >> 13)) - (unsigned)VARNEL_P1_FIRST_STEP);
        f = (uint8_t)(fg >> 5);
    }

    return varnel_interpolated(VARNEL_WORD(w), VARNEL_WORD(VARNEL_STEP(w, 1)), f, shift);
}
#endif

/* For a 64-bit x: sets *y to x with j whole bytes dropped, the fewest that
 * leave it below 2^32, and returns j (0 to 4). For j > 0 the leading byte of
 * y is its top byte (2^24 <= y < 2^32). Only 32-bit halves are shifted. */
static uint8_t varnel_dropped_bytes(uint64_t x, uint32_t *y)
{
    const uint32_t high = (uint32_t)(x >> 32), low = (uint32_t)x;

    if (high == 0) {
        *y = low;
        return 0;
    }
    if (high >= 0x1000000UL) {
        *y = high;
        return 4;
    }
    if (high >= 0x10000UL) {
        *y = high << 8 | low >> 24;
        return 3;
    }
    if (high >= 0x100UL) {
        *y = high << 16 | low >> 16;
        return 2;
    }
    *y = high << 24 | low >> 8;
    return 1;
}

/* Returns the level of x from the level of y, the j bytes dropped from x to
 * get y (varnel_dropped_bytes) and the byte-shift constants at byc1, byc2,
 * byc3 (on parts with far reads, the linked ones): the level of 2^(8j) is byc1, byc2, byc3, or byc1 + byc3 for j = 4 (all
 * positive). What does not fit in 16 bits is +32767.
 *
 * Why that is within 3/256 dB: the level of y is within -2.28..+2.43 of its
 * exact level (the routine's error over every x and every db0); the byte-shift
 * constants are 2560*log10(2^(8j)) = 6165.09 j rounded, off by at most 0.36
 * (j = 4); dropping the bits of x below y lowers the exact level by less than
 * 2560*log10(1 + 2^-24) < 0.0002. In all -2.64..+2.43.
 *
 * Why it never decreases as x grows: for one j, y does not decrease with x,
 * and varnel_level does not decrease over 2^24 <= y < 2^32. Where j grows by
 * one (x = 2^32, 2^40, 2^48, 2^56) the level steps from that of y = 2^32 - 1
 * plus the old constant to that of y = 2^24 plus the new one. The constants
 * differ by byc2 - byc1 = byc3 - byc2 = byc1 = 6165 for every db0, and
 * varnel_level itself takes the same step at x = 2^16, from 65535 (the same
 * word and fraction as 2^32 - 1, plus byc1) to 65536 (the same word as 2^24,
 * plus byc2), where it does not decrease either. The cap at +32767 keeps the
 * order. */
#if VARNEL_FAR_READS
static int16_t varnel_with_bytes(int16_t level_of_y, uint8_t j)
#else
static int16_t varnel_with_bytes(int16_t level_of_y, uint8_t j, varnel_word_at byc1, varnel_word_at byc2,
                                 varnel_word_at byc3)
#endif
{
    int32_t level = level_of_y;

    switch (j) {
    case 0:
        return level_of_y;
    case 1:
        level += (int32_t)VARNEL_WORD(VARNEL_BYC(1));
        break;
    case 2:
        level += (int32_t)VARNEL_WORD(VARNEL_BYC(2));
        break;
    case 3:
        level += (int32_t)VARNEL_WORD(VARNEL_BYC(3));
        break;
    default:
        level += (int32_t)VARNEL_WORD(VARNEL_BYC(1)) + (int32_t)VARNEL_WORD(VARNEL_BYC(3));
        break;
    }
    return level > INT16_MAX ? INT16_MAX : (int16_t)level;
}

/* The threshold and amplitude functions, each written once over a level
 * function and its tables. */
typedef int16_t (*varnel_level_fn)(uint32_t x, const void *tables);

/* Returns the smallest x whose level is at least level, UINT32_MAX when no x
 * reaches it. The level never decreases as x grows, so the x below the answer
 * are exactly those under level: a binary search sets the answer's bits from
 * the top, one call of level_of each, 32 in all. */
static inline uint32_t varnel_x_of_level_by(int16_t level, varnel_level_fn level_of, const void *tables)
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
static inline int16_t varnel_level_of_amplitude_by(uint16_t a, varnel_level_fn level_of, const void *tables)
{
    return level_of((uint32_t)a * a, tables);
}

#endif
