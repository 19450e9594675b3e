/* SPDX-License-Identifier: MIT-0 */
/* varnel: the level of a 32-bit (or 64-bit) unsigned x in decibels, from C and C++.
 *
 * varnel_level(x) returns 2560*log10(x/x0dB), the level of x in 1/256 dB
 * relative to x0dB = db0^2, as a signed 16-bit word; x = 0 gives -32768.
 * It needs a tables file written by varnel for the chosen db0:
 *   - with the AVR routine avr/varnel_level.S: varnel --format=gas ... (a .S file);
 *   - with the portable function c/varnel_level.c: varnel --format=c ... (a .c file).
 *
 * varnel_level64(x) does the same for a 64-bit x, such as a sum of squares of
 * many 16-bit samples: below 2^32 it is varnel_level(x), above it the level
 * within 3/256 dB, never decreasing as x grows, and +32767 where the level
 * does not fit (the C function only; link c/varnel_level.c).
 *
 * The tables file written with --format=c also defines the constants below.
 * Off AVR they are plain const objects: read them as they are
 * (uint16_t v = VARNEL_db0;). On AVR (__AVR__) every object the file defines
 * lives in program memory, and each constant has a struct type of its own
 * there, so that a plain read, which would read RAM, does not compile. Read
 * them with pgm_read_word(&VARNEL_db0) (pgm_read_dword for VARNEL_dbmax2);
 * on parts with more than 64 KB of flash, where the linker may place them
 * above 64 KB, with pgm_read_word_far(pgm_get_far_address(VARNEL_db0)).
 * The file written with --format=gas gives the constants as absolute symbols
 * for assembler code only; do not read them through these declarations.
 *
 * Each routine names the tables file it reads. The C routine refers to
 * varnel_tables_format_c, which only a file written with --format=c defines;
 * the GNU assembler routine refers to varnel_tables_format_gas, which only a
 * file written with --format=gas defines. A program that links a routine
 * without its tables file, or with the other format's (whose words the routine
 * would misread), fails to link with
 *   undefined reference to `varnel_tables_format_c'
 * and the name says the command that writes the file it needs:
 *   varnel --format=c DB0 DBMAX varnel_tables.c     (for varnel_level.c)
 *   varnel --format=gas DB0 DBMAX varnel_tables.S   (for varnel_level.S)
 * An Arduino sketch takes the first, run in the sketch's folder (the library
 * builds varnel_level.c), for example varnel --format=c 1280 65535
 * varnel_tables.c; then build the sketch again.
 * With GCC or Clang on ELF targets (avr-gcc, arm-none-eabi-gcc, Linux) the
 * mark is a label without bytes and the reference a relocation without
 * bytes: neither costs a byte. Other compilers get a 1-byte object and a
 * pointer to it in the routine, as plain C has nothing smaller.
 */
#ifndef VARNEL_H
#define VARNEL_H

#include <stdint.h>

#ifdef __AVR__
#include <avr/pgmspace.h>
#define VARNEL_PROGMEM PROGMEM
/* A constant of the tables file on AVR: the value in program memory, in a
 * struct so that only its address can be used without a member name. */
struct varnel_progmem_uint16_t {
    uint16_t read_with_pgm_read_word;
};
struct varnel_progmem_int16_t {
    int16_t read_with_pgm_read_word;
};
struct varnel_progmem_uint32_t {
    uint32_t read_with_pgm_read_dword;
};
#define VARNEL_CONSTANT_TYPE(type) const struct varnel_progmem_##type
#define VARNEL_CONSTANT(type, name, value) VARNEL_CONSTANT_TYPE(type) name PROGMEM = {value}
#else
#define VARNEL_PROGMEM
#define VARNEL_CONSTANT_TYPE(type) const type
#define VARNEL_CONSTANT(type, name, value) VARNEL_CONSTANT_TYPE(type) name = value
#endif

/* Defines the mark of a C tables file (VARNEL_TABLES_FORMAT(c)), the symbol
 * varnel_tables_format_c that the C routine refers to: where the assembler
 * can (GCC and Clang on ELF) a label in an empty section of its own, which
 * the reference keeps through section garbage collection at no byte (not an
 * absolute symbol: a position-independent executable refuses relocations
 * against those); elsewhere a 1-byte object. */
#if (defined(__GNUC__) || defined(__clang__)) && defined(__ELF__)
#define VARNEL_FORMAT_MARK_WITHOUT_BYTES 1
#define VARNEL_TABLES_FORMAT(format)                                                                            \
    __asm__("\t.pushsection .rodata.varnel_tables_format_" #format ",\"a\"\n"                                 \
            "\t.globl varnel_tables_format_" #format "\n"                                                      \
            "varnel_tables_format_" #format ":\n"                                                              \
            "\t.popsection")
#else
#define VARNEL_FORMAT_MARK_WITHOUT_BYTES 0
#define VARNEL_TABLES_FORMAT(format) const unsigned char varnel_tables_format_##format = 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if !VARNEL_FORMAT_MARK_WITHOUT_BYTES
/* The mark of a C tables file, as an object where it cannot be a label. */
extern const unsigned char varnel_tables_format_c;
#endif

/* Returns the level of x in 1/256 dB relative to x0dB; x = 0 gives -32768. */
int16_t varnel_level(uint32_t x);

/* The same word as varnel_level(x) for every x, in the form chosen for speed.
 * On AVR it is the fast form of avr/varnel_level.S (384 bytes instead of 128,
 * 45 cycles at most instead of 55 with MUL, see the README), which reads the
 * tables of varnel --format=gas; each form lies in a section of its own, so
 * that a link with --gc-sections keeps only the one the firmware calls. Off
 * AVR c/varnel_level.c defines it as the C routine itself. */
int16_t varnel_level_fast(uint32_t x);

/* Returns the level of a 64-bit x in 1/256 dB relative to x0dB: varnel_level(x)
 * below 2^32, +32767 where the level does not fit; x = 0 gives -32768. */
int16_t varnel_level64(uint64_t x);

/* The layout of the three lookup sections, one word (the level in 1/256 dB)
 * per step of x: section n covers x from VARNEL_SECTIONn_START to
 * VARNEL_SECTIONn_END, both ends included, in steps of 2^-VARNEL_Pn_STEP_BITS,
 * so its word k is the level of x = VARNEL_SECTIONn_START + k * step:
 *   Tvarnelp1: x = 1 + k/8 (k = 0..56), Tvarnelp2: x = 8 + k (k = 0..40),
 *   Tvarnelp3: x = 48 + 4k (k = 0..52).
 * The tables file holds them one after another in this order (the AVR
 * routine reads all three from Tvarnelp1 on). */
#define VARNEL_SECTION1_START 1
#define VARNEL_SECTION1_END 8 /* the value of VARNEL_sc1m */
#define VARNEL_SECTION2_START VARNEL_SECTION1_END
#define VARNEL_SECTION2_END 48 /* the value of VARNEL_sc2m */
#define VARNEL_SECTION3_START VARNEL_SECTION2_END
#define VARNEL_SECTION3_END 256
#define VARNEL_P1_STEP_BITS 3    /* steps of 1/8 */
#define VARNEL_P2_STEP_BITS 0    /* steps of 1 */
#define VARNEL_P3_STEP_BITS (-2) /* steps of 4 */
/* Words in each section. */
#define VARNEL_P1_WORDS 57
#define VARNEL_P2_WORDS 41
#define VARNEL_P3_WORDS 53
/* The step number of each section's word 0 (its start over its step): a
 * routine that counts steps of x from 0 finds word k at step k + this. */
#define VARNEL_P1_FIRST_STEP 8
#define VARNEL_P2_FIRST_STEP 8
#define VARNEL_P3_FIRST_STEP 12
/* Byte offsets of sections 2 and 3 from Tvarnelp1 in the tables file. */
#define VARNEL_P2_OFFSET (2 * VARNEL_P1_WORDS)
#define VARNEL_P3_OFFSET (VARNEL_P2_OFFSET + 2 * VARNEL_P2_WORDS)

extern const int16_t Tvarnelp1[VARNEL_P1_WORDS] VARNEL_PROGMEM;
extern const int16_t Tvarnelp2[VARNEL_P2_WORDS] VARNEL_PROGMEM;
extern const int16_t Tvarnelp3[VARNEL_P3_WORDS] VARNEL_PROGMEM;

/* The parameters and constants of the tables file (--format=c only). */
extern VARNEL_CONSTANT_TYPE(uint16_t) VARNEL_db0 VARNEL_PROGMEM;    /* sqrt(x) for 0 dB */
extern VARNEL_CONSTANT_TYPE(uint16_t) VARNEL_dbmax VARNEL_PROGMEM;  /* sqrt(x) for max dB */
extern VARNEL_CONSTANT_TYPE(uint32_t) VARNEL_dbmax2 VARNEL_PROGMEM; /* x for max dB */
extern VARNEL_CONSTANT_TYPE(uint16_t) VARNEL_sc1m VARNEL_PROGMEM;   /* upper end of section 1: 8 */
extern VARNEL_CONSTANT_TYPE(uint16_t) VARNEL_sc2m VARNEL_PROGMEM;   /* upper end of section 2: 48 */
extern VARNEL_CONSTANT_TYPE(int16_t) VARNEL_byc1 VARNEL_PROGMEM;    /* level of a factor 2^8 in x */
extern VARNEL_CONSTANT_TYPE(int16_t) VARNEL_byc2 VARNEL_PROGMEM;    /* level of a factor 2^16 in x */
extern VARNEL_CONSTANT_TYPE(int16_t) VARNEL_byc3 VARNEL_PROGMEM;    /* level of a factor 2^24 in x */

/* The threshold and amplitude functions, defined in c/varnel_level.c over
 * varnel_level: the portable C way in only. The GNU assembler routine
 * avr/varnel_level.S and its avra spelling do not provide them. */

/* Returns the smallest x whose level is at least level, so that
 * varnel_level(x) >= level exactly when x >= varnel_x_of_level(level);
 * UINT32_MAX when no x reaches level (then varnel_level(UINT32_MAX) < level).
 * For thresholds: compare x with it instead of taking the level of every x.
 * A binary search over varnel_level, 32 calls; kept in C, which is fast enough
 * for a threshold set once. */
uint32_t varnel_x_of_level(int16_t level);

/* Returns the level of the amplitude a, 20*log10(a/db0) in 1/256 dB:
 * exactly varnel_level((uint32_t)a * a), with the same error bound; a = 0
 * gives -32768. Kept in C: spelled in the AVR routine file it would take
 * 26 bytes with MUL (ELPM parts too) and 32 bytes without. */
int16_t varnel_level_of_amplitude(uint16_t a);

#ifdef __cplusplus
}
#endif

#endif
