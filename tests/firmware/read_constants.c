/* SPDX-License-Identifier: MIT */
/* Reads every constant of the C tables file the way include/varnel.h says, with
 * far reads on parts with more than 64 KB of flash, into SRAM, then stops
 * (cli; sleep) for the simulator to read them. */
#include <avr/io.h>
#include <stdint.h>

#include "varnel.h"

#if defined(__AVR_HAVE_ELPM__)
#define WORD(name) pgm_read_word_far(pgm_get_far_address(name))
#define DWORD(name) pgm_read_dword_far(pgm_get_far_address(name))
#else
#define WORD(name) pgm_read_word(&(name))
#define DWORD(name) pgm_read_dword(&(name))
#endif

/* db0, dbmax, sc1m, sc2m, byc1, byc2, byc3 */
volatile uint16_t varnel_words[7];
volatile uint32_t varnel_dbmax2;

int main(void)
{
    varnel_words[0] = WORD(VARNEL_db0);
    varnel_words[1] = WORD(VARNEL_dbmax);
    varnel_words[2] = WORD(VARNEL_sc1m);
    varnel_words[3] = WORD(VARNEL_sc2m);
    varnel_words[4] = WORD(VARNEL_byc1);
    varnel_words[5] = WORD(VARNEL_byc2);
    varnel_words[6] = WORD(VARNEL_byc3);
    varnel_dbmax2 = DWORD(VARNEL_dbmax2);
    __asm__ __volatile__("cli\n\tsleep");
    return 0;
}
