/* SPDX-License-Identifier: MIT-0 */
/* varnel_level in portable C99: the level of a 32-bit unsigned x in 1/256 dB
 * relative to x0dB, from the tables of a file written by varnel --format=c;
 * varnel_level64 does the same for a 64-bit x.
 *
 * Integer arithmetic on 8, 16 and 32 bits only (varnel_level64 also takes a
 * uint64_t apart into two 32-bit halves): no floating point, no division. On
 * AVR the tables are read from program memory, with far reads (ELPM) on parts
 * with more than 64 KB of it, so the tables may lie anywhere in flash. The
 * result is the same word, bit for bit, as the AVR routine returns for the
 * same tables.
 *
 * How it works: the leading nonzero byte m of x and the 16 bits below it (fg)
 * stand for x with k whole bytes dropped; the level of x is the level of m.fg
 * plus the byte-shift constant for k. The section that holds m gives the word
 * w0 for the step below m.fg and the next word w1; the fraction t of the step,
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
#include "varnel.h"

/* The linked tables must come from a file written with --format=c: the
 * routine refers to its mark varnel_tables_format_c (see varnel.h), so that a
 * program without that file, or with the GNU assembler tables (whose
 * constants are absolute symbols this routine would read as addresses),
 * fails to link naming it. Where the mark is a symbol without bytes, the
 * reference is a relocation without bytes at the start of varnel_level, or,
 * on AVR parts with far reads, in the statement that forms each table
 * address (a statement of its own there would stop a tail call); elsewhere it
 * is a pointer. Tables given at run time need no mark. */
#if defined(VARNEL_LEVEL_FROM_ONLY) || !VARNEL_FORMAT_MARK_WITHOUT_BYTES
#define VARNEL_C_TABLES_REFERENCE ""
#else
#define VARNEL_C_TABLES_REFERENCE ".globl varnel_tables_format_c\n\t.reloc ., BFD_RELOC_NONE, varnel_tables_format_c\n\t"
#endif
#if !defined(VARNEL_LEVEL_FROM_ONLY) && !VARNEL_FORMAT_MARK_WITHOUT_BYTES
const unsigned char *const varnel_tables_format_c_reference = &varnel_tables_format_c;
#endif

#if !defined(VARNEL_LEVEL_GENERIC) && (defined(__GNUC__) || defined(__clang__)) &&                             \
    (defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_FEATURE_CLZ) || defined(__riscv_zbb))
#define VARNEL_LEVEL_BRANCH_FREE 1
#else
#define VARNEL_LEVEL_BRANCH_FREE 0
#endif

/* Where a word lies (varnel_word_at), how to read it (VARNEL_WORD), the word k
 * places further on (VARNEL_STEP), and where a table or constant of the
 * linked tables file lies. */
#if defined(__AVR__) && defined(__AVR_HAVE_ELPM__)
/* More than 64 KB of program memory: a 16-bit pointer (LPM) cannot reach data
 * linked above 64 KB, so every word is read with ELPM from its 32-bit byte
 * address, taken from the symbol by the linker. */
typedef uint_farptr_t varnel_word_at;
#define VARNEL_WORD(a) ((uint16_t)pgm_read_word_far(a))
#define VARNEL_STEP(a, k) ((a) + 2u * (uint32_t)(k))
/* The 24-bit address of a symbol, as pgm_get_far_address gives it, but
 * without volatile: the compiler forms it only on the paths that read it. */
#define VARNEL_FAR_AT(name)                                                                                     \
    __extension__({                                                                                             \
        uint_farptr_t at_;                                                                                      \
        __asm__(VARNEL_C_TABLES_REFERENCE "ldi %A0, lo8(%1)\n\tldi %B0, hi8(%1)\n\tldi %C0, hh8(%1)\n\tclr %D0"    \
                : "=d"(at_)                                                                                     \
                : "i"(&(name)));                                                                                \
        at_;                                                                                                    \
    })
/* The generic form names the linked tables where it reads them, so that each
 * far address is formed on the path that reads it: passed as arguments, all
 * six would be formed (and kept in registers or on the stack) before the
 * first test of x. */
#define VARNEL_TABLES_PARAMETERS
#define VARNEL_LINKED_TABLES
#define VARNEL_SHIFTS_PARAMETERS
#define VARNEL_LINKED_SHIFTS
#define VARNEL_P(n) VARNEL_FAR_AT(Tvarnelp##n)
#define VARNEL_BYC(n) VARNEL_FAR_AT(VARNEL_byc##n)
#define VARNEL_NEEDS_C_TABLES() ((void)0)
#elif defined(__AVR__)
typedef const int16_t *varnel_word_at;
#define VARNEL_WORD(p) ((uint16_t)pgm_read_word(p))
#define VARNEL_STEP(p, k) ((p) + (k))
#define VARNEL_CONSTANT_AT(name) (&(name).read_with_pgm_read_word)
#else
typedef const int16_t *varnel_word_at;
#define VARNEL_WORD(p) ((uint16_t)*(p))
#define VARNEL_STEP(p, k) ((p) + (k))
#define VARNEL_CONSTANT_AT(name) (&(name))
#endif

#if !defined(VARNEL_NEEDS_C_TABLES) && !defined(VARNEL_LEVEL_FROM_ONLY) && VARNEL_FORMAT_MARK_WITHOUT_BYTES
#define VARNEL_NEEDS_C_TABLES() __asm__(VARNEL_C_TABLES_REFERENCE)
#elif !defined(VARNEL_NEEDS_C_TABLES)
#define VARNEL_NEEDS_C_TABLES() ((void)0)
#endif

#ifndef VARNEL_P
/* The tables as arguments: the linked ones, or tables given at run time. */
#define VARNEL_SHIFTS_PARAMETERS , varnel_word_at byc1, varnel_word_at byc2, varnel_word_at byc3
#define VARNEL_TABLES_PARAMETERS , varnel_word_at p1, varnel_word_at p2, varnel_word_at p3 VARNEL_SHIFTS_PARAMETERS
#define VARNEL_LINKED_SHIFTS                                                                                    \
    , VARNEL_CONSTANT_AT(VARNEL_byc1), VARNEL_CONSTANT_AT(VARNEL_byc2), VARNEL_CONSTANT_AT(VARNEL_byc3)
#define VARNEL_LINKED_TABLES , Tvarnelp1, Tvarnelp2, Tvarnelp3 VARNEL_LINKED_SHIFTS
#define VARNEL_P(n) p##n
#define VARNEL_BYC(n) byc##n
#endif

/* Returns the 16-bit sum w0 + d*t/256 + shift, with d the low byte of
 * w1 - w0, read as a two's complement word without relying on an
 * implementation-defined conversion. */
static int16_t varnel_interpolated(uint16_t w0, uint16_t w1, uint8_t t, uint16_t shift)
{
    const uint8_t d = (uint8_t)(w1 - w0);
    const uint16_t sum = (uint16_t)(w0 + (uint16_t)(((unsigned)d * t) >> 8) + shift);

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
 * step number above the 8 bits of the fraction t. Steps of 1/8 (e = 3), of 1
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

#ifdef VARNEL_LEVEL_FROM_ONLY
/* Returns the level of x from the sections p1, p2, p3 and the byte-shift
 * constants at byc1, byc2, byc3 (for callers that give the tables at run
 * time; the linked tables have their struct varnel_words below). */
static int16_t varnel_level_from(uint32_t x, varnel_word_at p1, varnel_word_at p2, varnel_word_at p3,
                                 varnel_word_at byc1, varnel_word_at byc2, varnel_word_at byc3)
{
    struct varnel_words t;
    t.step0[0] = (uintptr_t)p1 - VARNEL_P1_STEP0;
    t.step0[1] = (uintptr_t)p2 - VARNEL_P2_STEP0;
    t.step0[2] = (uintptr_t)p3 - VARNEL_P3_STEP0;
    t.shift_by_zeros[0] = byc3;
    t.shift_by_zeros[1] = byc2;
    t.shift_by_zeros[2] = byc1;
    t.shift_by_zeros[3] = &varnel_no_shift;
    return varnel_level_of(x, &t);
}
#endif
#else
/* Returns the level of x from the sections p1, p2, p3 and the byte-shift
 * constants at byc1, byc2, byc3 (all read through VARNEL_WORD). */
static int16_t varnel_level_from(uint32_t x VARNEL_TABLES_PARAMETERS)
{
    uint8_t m;          /* leading nonzero byte of x */
    uint16_t fg;        /* the 16 bits below it */
    uint16_t shift = 0; /* byte-shift constant for the bytes dropped */
    varnel_word_at w;   /* the word for the step below m.fg */
    uint8_t t;          /* position within the step, in 1/256 */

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

    if (m >= VARNEL_SECTION3_START) { /* steps of 4 from x = 48: m.fg = 48 + 4 * (index + t) */
        w = VARNEL_STEP(VARNEL_P(3), (m >> 2) - VARNEL_P3_FIRST_STEP);
        t = (uint8_t)(((m & 3u) << 6) | (fg >> 10));
    } else if (m >= VARNEL_SECTION2_START) { /* steps of 1 from x = 8 */
        w = VARNEL_STEP(VARNEL_P(2), m - VARNEL_P2_FIRST_STEP);
        t = (uint8_t)(fg >> 8);
    } else { /* steps of 1/8 from x = 1 */
        w = VARNEL_STEP(VARNEL_P(1), (((unsigned)m << 3) | (unsigned)(fg >> 13)) - (unsigned)VARNEL_P1_FIRST_STEP);
        t = (uint8_t)(fg >> 5);
    }

    return varnel_interpolated(VARNEL_WORD(w), VARNEL_WORD(VARNEL_STEP(w, 1)), t, shift);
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
 * get y (varnel_dropped_bytes) and the byte-shift constants: the level of
 * 2^(8j) is byc1, byc2, byc3, or byc1 + byc3 for j = 4 (all positive). What
 * does not fit in 16 bits is +32767.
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
static int16_t varnel_with_bytes(int16_t level_of_y, uint8_t j VARNEL_SHIFTS_PARAMETERS)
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

#ifdef VARNEL_LEVEL_FROM_ONLY
/* Returns the level of a 64-bit x from the same tables as varnel_level_from
 * (for callers that give the tables at run time). */
static int16_t varnel_level64_from(uint64_t x, varnel_word_at p1, varnel_word_at p2, varnel_word_at p3,
                                   varnel_word_at byc1, varnel_word_at byc2, varnel_word_at byc3)
{
    uint32_t y;
    const uint8_t j = varnel_dropped_bytes(x, &y);
    return varnel_with_bytes(varnel_level_from(y, p1, p2, p3, byc1, byc2, byc3), j, byc1, byc2, byc3);
}
#endif

#ifndef VARNEL_LEVEL_FROM_ONLY
#if VARNEL_LEVEL_BRANCH_FREE
/* The linked tables, for the branch-free form: address constants less an
 * integer, which GCC and Clang accept in a static initializer. */
static const struct varnel_words varnel_linked_words = {
    {(uintptr_t)Tvarnelp1 - VARNEL_P1_STEP0, (uintptr_t)Tvarnelp2 - VARNEL_P2_STEP0,
     (uintptr_t)Tvarnelp3 - VARNEL_P3_STEP0},
    {&VARNEL_byc3, &VARNEL_byc2, &VARNEL_byc1, &varnel_no_shift}};
#endif

int16_t varnel_level(uint32_t x)
{
    VARNEL_NEEDS_C_TABLES();
#if VARNEL_LEVEL_BRANCH_FREE
    return varnel_level_of(x, &varnel_linked_words);
#else
    return varnel_level_from(x VARNEL_LINKED_TABLES);
#endif
}

int16_t varnel_level64(uint64_t x)
{
    uint32_t y;
    const uint8_t j = varnel_dropped_bytes(x, &y);
    return varnel_with_bytes(varnel_level(y), j VARNEL_LINKED_SHIFTS);
}
#endif

#ifndef VARNEL_LEVEL_NO_THRESHOLD_AMPLITUDE
/* The threshold and amplitude functions. Each is written once over a level
 * function and its tables, so that the host reference runs the same code with
 * the tables of any db0; firmware gets them over the linked varnel_level. */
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
#endif
