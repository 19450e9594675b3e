; SPDX-License-Identifier: MIT-0
;varnel_level: level of a 32-bit unsigned x in 1/256 dB relative to x0dB
;(y = 2560*log10(x/x0dB) as a signed 16-bit word), from the tables that
;varnel writes. Two forms compute the same word for every x: varnel_level,
;128 bytes (with MUL), and its fast form varnel_level_fast, 384 bytes and
;fewer cycles (45 at most instead of 55 with MUL; see the end of this file).
;
;From C or C++ (avr-gcc): int16_t varnel_level(uint32_t x) and
;int16_t varnel_level_fast(uint32_t x), declared in varnel.h. Assemble
;varnel_level.S and the tables file of varnel --format=gas and link both
;into the firmware:
;	avr-gcc -mmcu=atmega328p -c varnel_level.S
;	avr-gcc -mmcu=atmega328p -c varnel_tables.S
;In varnel_level.S each form lies in a section of its own, so a link with
;-Wl,--gc-sections (as the Arduino IDE links) keeps only the form the
;firmware calls; a link without it keeps both.
;From avra: include the file that varnel writes and then varnel_level.inc
;(the same routine, spelled for avra by the build; a copy is in avr/ of the
;repository), in the code segment, in this order:
;	.include "log.txt"
;	.include "varnel_level.inc"
;and write .equ VARNEL_FAST = 1 before the include to make varnel_level the
;fast form (avra has no linker to leave a form out, so it assembles one).
;
;Without its tables the routine does not build: avr-gcc fails to link with
;"undefined reference to varnel_tables_format_gas" (the mark that only the
;file of varnel --format=gas defines; with the C tables file the link fails
;the same way); avra stops at the first name of the tables file, VARNEL_byc1
;(Tvarnelp1 in the fast form), on a line that names the command. For avra
;the two includes may stand in either order.
;
;In:	r25:r24:r23:r22 = x (r22 least significant byte)
;Out:	r25:r24 = level, 1/256 dB (r24 low); x = 0 gives -32768
;Uses:	r0, r18, r19, r22-r27, r30, r31 and SREG (the fast form: r0,
;	r22-r25, r30, r31 and SREG, and r26, r27 on parts with ELPM); r1 is
;	zero on return (as on entry); no SRAM but the return address.
;Needs:	LPM Rd, Z+ (and MOVW, in the fast form), which the cores avr25,
;	avr35, avr4, avr5, avr51, avr6 and the xmega cores have (avr-gcc
;	defines __AVR_HAVE_LPMX__ for them). avr-gcc refuses the routine for
;	avr1, avr31 (postincrement not supported) and avrtiny; for avr2 and
;	avr3 it assembles instructions that those cores lack.
;Error:	within 3/256 dB of the exact level for every x >= 1.
;
;Cores without MUL: avr-gcc selects the variant that multiplies by shifts
;and adds by itself (it does not define __AVR_HAVE_MUL__ for them); avra
;users write .equ VARNEL_NO_MUL = 1 before the include. Same results, bit
;for bit, and 30 cycles more (the fast form: 33 more at most, 388 bytes).
;Parts with more than 64 KB of flash read the tables with ELPM, RAMPZ set
;from the table address and restored before the return, so the tables may
;lie anywhere in flash; 5 cycles more. avr-gcc selects this by the part
;(__AVR_HAVE_ELPMX__), the avra spelling by FLASHEND of the device file.
;
;How: the leading nonzero byte of x and the two bytes after it form a
;number m.fg with 1 <= m < 256; the level of x is the level of m.fg plus
;VARNEL_byc1..3 for the 1..3 bytes dropped. The section that holds m gives
;a word w0 for the step below m.fg and the next word w1; the level of m.fg
;is w0 + (w1 - w0) * t / 256, t the position within the step in 1/256
;steps. Neighbouring words differ by less than 256, so one 8-bit product
;does it, and only the low byte of w1 is read.
;
;Layout: all three sections are read from Tvarnelp1 on. The tables file
;holds them one after another, VARNEL_P1_WORDS, VARNEL_P2_WORDS and
;VARNEL_P3_WORDS words (57, 41 and 53, as varnel.h names them), so section 2
;starts VARNEL_P2_OFFSET = 114 bytes and section 3 VARNEL_P3_OFFSET = 196
;bytes after Tvarnelp1: keep the file whole. The index reaches Z as a signed
;byte k, Z = Tvarnelp1 + VARNEL_K0_OFFSET + 2*k (VARNEL_K0_OFFSET = 112, the
;last word of section 1):
;	section 1, m < 8: k = floor(8*m.f) - 64, -56..-1 (word floor(8*m.f) - 8)
;	section 2, 8 <= m < 48: k = m - 7, 1..40 (word 57 + m - 8)
;	section 3, m >= 48: k = m/4 + 30, 42..93 (word 98 + m/4 - 12)
;
;The one source of the routine is varnel_level.S, in a subset of the GNU
;assembler that the build turns into the avra spelling varnel_level.inc
;(see avr/avra_spelling.cmake for the rules): in varnel_level.S the table
;labels are byte addresses, lo8(), hi8() and hh8() pick bytes, and no line
;holds an apostrophe.

	.equ	VARNEL_RAMPZ, 0x3B	;I/O address of RAMPZ on every part with ELPM
	;the table layout, as include/varnel.h names it
	.equ	VARNEL_P1_WORDS, 57	;words of section 1, x = 1 + k/8
	.equ	VARNEL_P2_WORDS, 41	;words of section 2, x = 8 + k
	.equ	VARNEL_P3_WORDS, 53	;words of section 3, x = 48 + 4k
	.equ	VARNEL_P2_OFFSET, 2*VARNEL_P1_WORDS	;bytes from Tvarnelp1 to section 2
	.equ	VARNEL_P3_OFFSET, VARNEL_P2_OFFSET + 2*VARNEL_P2_WORDS	;to section 3
	.equ	VARNEL_P1_FIRST_STEP, 8	;steps of section 1 before its word 0
	.equ	VARNEL_P2_FIRST_STEP, 8	;of section 2
	.equ	VARNEL_P3_FIRST_STEP, 12	;of section 3
	.equ	VARNEL_K0_OFFSET, VARNEL_P2_OFFSET - 2	;to the word for k = 0
	.equ	VARNEL_P3_K, (VARNEL_P3_OFFSET - VARNEL_K0_OFFSET)>>1	;k of word 0 of section 3

	.section .text.varnel_level,"ax",@progbits
	.global	varnel_level
	.type	varnel_level, @function
	.reloc	., BFD_RELOC_NONE, varnel_tables_format_gas	;the GNU tables file mark, an absolute 0 (no byte): without that file the link fails naming it
varnel_level:
	;find the leading nonzero byte; large x first, as a level meter
	;meets them most
	tst	r25
	brne	varnel_top3
	tst	r24
	brne	varnel_top2
	tst	r23
	brne	varnel_top1
	;x < 2^8: m = r22, f = 0; g = r22 as well, harmless since section 1
	;reads only its top 3 bits, which are clear for m < 8. Nothing is
	;dropped: r25:r24 is zero already.
	tst	r22
	breq	varnel_zero
	mov	r30, r22
	clr	r23
	rjmp	varnel_lead

varnel_zero:
	;x = 0: the lowest level a word can hold
	ldi	r25, 0x80
	ret

varnel_top1:
	;2^8 <= x < 2^16: m.fg = r23.r22 0, one byte dropped
	mov	r30, r23
	mov	r23, r22
	clr	r22
	ldi	r24, lo8(VARNEL_byc1)	;VARNEL_*, Tvarnelp*: the tables file, varnel DB0 DBMAX log.txt
	ldi	r25, hi8(VARNEL_byc1)
	rjmp	varnel_lead

varnel_top2:
	;2^16 <= x < 2^24: m.fg = r24.r23 r22, two bytes dropped
	mov	r30, r24
	ldi	r24, lo8(VARNEL_byc2)
	ldi	r25, hi8(VARNEL_byc2)
	rjmp	varnel_lead

varnel_part2:
	;section 2, step 1: k = m - 7, t = f (placed here, within branch reach
	;of the lead whatever the variant)
	inc	r30
	rjmp	varnel_index

varnel_part3:
	;section 3, step 4: k = (m - 48)/4 + 42, t = ((m - 48).f / 4) low byte
	lsr	r30
	ror	r23
	lsr	r30
	ror	r23
	subi	r30, -VARNEL_P3_K
	rjmp	varnel_index

varnel_top3:
	;x >= 2^24: m.fg = r25.r24 r23, three bytes dropped
	mov	r30, r25
	mov	r22, r23
	mov	r23, r24
	ldi	r24, lo8(VARNEL_byc3)
	ldi	r25, hi8(VARNEL_byc3)

	;m in r30, f in r23, g in r22, byte-shift constant in r25:r24
varnel_lead:
	subi	r30, 48
	brsh	varnel_part3
	subi	r30, -40		;m - 8, borrow when m < 8
	brsh	varnel_part2
	;section 1, step 1/8: (m - 8).fg * 8 gives k and t in r23
	lsl	r22
	rol	r23
	rol	r30
	lsl	r22
	rol	r23
	rol	r30
	lsl	r22
	rol	r23
	rol	r30

	;k in r30 (signed), t in r23: Z = Tvarnelp1 + VARNEL_K0_OFFSET + 2*k
varnel_index:
	lsl	r30
	sbc	r31, r31
#ifdef __AVR_HAVE_ELPMX__
	mov	r26, r31
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_K0_OFFSET))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_K0_OFFSET))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_K0_OFFSET))
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r18, Z+
	elpm	r19, Z+
	elpm	r0, Z
#else
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_K0_OFFSET))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_K0_OFFSET))
	lpm	r18, Z+
	lpm	r19, Z+
	lpm	r0, Z
#endif

	;r25:r24 = w0 + (w1 - w0) * t / 256 + byc
	sub	r0, r18		;w1 - w0, always 0..255
#ifdef __AVR_HAVE_MUL__
	mul	r0, r23
#else
	;r1 = r0 * r23 / 256 by shifts and adds, one bit of t after the
	;other from the lowest; r1 is zero here
	lsr	r23
	brcc	varnel_bit0
	add	r1, r0
varnel_bit0:
	ror	r1
	lsr	r23
	brcc	varnel_bit1
	add	r1, r0
varnel_bit1:
	ror	r1
	lsr	r23
	brcc	varnel_bit2
	add	r1, r0
varnel_bit2:
	ror	r1
	lsr	r23
	brcc	varnel_bit3
	add	r1, r0
varnel_bit3:
	ror	r1
	lsr	r23
	brcc	varnel_bit4
	add	r1, r0
varnel_bit4:
	ror	r1
	lsr	r23
	brcc	varnel_bit5
	add	r1, r0
varnel_bit5:
	ror	r1
	lsr	r23
	brcc	varnel_bit6
	add	r1, r0
varnel_bit6:
	ror	r1
	lsr	r23
	brcc	varnel_bit7
	add	r1, r0
varnel_bit7:
	ror	r1
#endif
	add	r24, r18
	adc	r25, r19
	add	r24, r1		;the fraction is dropped: see the error budget
	clr	r1
	adc	r25, r1
#ifdef __AVR_HAVE_ELPMX__
	out	VARNEL_RAMPZ, r27
#endif
	ret
	.size	varnel_level, . - varnel_level

;The fast form (varnel_level_fast; for avra varnel_level when VARNEL_FAST is
;set): the same In and Out as the default form and the same word for every
;x; it leaves r18 and r19 alone. With MUL 25 / 40 / 45 cycles (min / median
;/ max over the classes of x that the tests use, rcall and ret included) in
;384 bytes, against 17 / 46 / 55 in 128; without MUL 25 / 72 / 78 in 388
;bytes. Each leading byte of x has its own path,
;with the section test folded into the test for that byte, so that no path
;moves x by a byte or tests a byte twice; the words are read from
;Tvarnelp1 + Bn + 2*i, Bn the byte offset of section n less its first step
;(VARNEL_FAST_B1..3) and i the step of m.fg. Each leading byte adds its
;byte-shift constant after the read; the paths met most (and the slowest)
;have their own copy of the read and the interpolation, the others jump to
;it. The entry lies inside the code, where each branch of the choice
;reaches its path: the code starts at varnel_fast_code.
;
;Per path, with k bytes dropped and m the leading byte: t is the position
;within the step in 1/256, in r23 (r22 when one byte is dropped), and the
;word address in Z (RAMPZ:Z, with r26 its third byte, on parts with ELPM):
;	section 3, m >= 48: t = low byte of m.f/4, i = m/4
;	section 2, 8 <= m < 48: t = f, i = m
;	section 1, m < 8: t = low byte of 8*m.fg/256, i = floor(8*m.f)

	.equ	VARNEL_FAST_B1, -2*VARNEL_P1_FIRST_STEP	;Bn for section 1, step 1/8
	.equ	VARNEL_FAST_B2, VARNEL_P2_OFFSET - 2*VARNEL_P2_FIRST_STEP	;section 2, step 1
	.equ	VARNEL_FAST_B3, VARNEL_P3_OFFSET - 2*VARNEL_P3_FIRST_STEP	;section 3, step 4

	.section .text.varnel_level_fast,"ax",@progbits
	.global	varnel_level_fast
	.type	varnel_level_fast, @function
	.reloc	., BFD_RELOC_NONE, varnel_tables_format_gas	;the GNU tables file mark, as for varnel_level
varnel_fast_code:

	;x < 256, section 3: m = r22 >= 48, f = 0, nothing dropped
varnel_fast_t0s3:
	mov	r24, r22
	lsr	r24
	ror	r23
	lsr	r24
	ror	r23
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))	;VARNEL_*, Tvarnelp*: the tables file, varnel DB0 DBMAX log.txt
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B3))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))	;VARNEL_*, Tvarnelp*: the tables file, varnel DB0 DBMAX log.txt
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
#endif
	movw	r30, r24
	;the read and the interpolation, without a byte-shift constant
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
#ifdef __AVR_HAVE_MUL__
	mul	r0, r23
	add	r24, r1
	clr	r1
	adc	r25, r1
	ret
#else
	rjmp	varnel_fast_multiply
#endif

	;x < 256, section 1: m = r22 < 8; t = 0, so the level is the word
varnel_fast_t0s1:
	mov	r24, r22
	swap	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B1))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
#endif
	rjmp	varnel_fast_word

	;x < 256, section 2: m = r22; t = 0, so the level is the word
varnel_fast_t0s2:
	mov	r24, r22
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B2))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
#endif
varnel_fast_word:
	movw	r30, r24
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z
#endif
	ret

	;x < 256: the section by m = r22 (r25:r24:r23 are zero)
varnel_fast_below8:
	cpi	r22, 48
	brsh	varnel_fast_t0s3
	cpi	r22, 8
	brsh	varnel_fast_t0s2
	tst	r22
	brne	varnel_fast_t0s1
	;x = 0: the lowest level a word can hold
	ldi	r25, 0x80
	ret

	;one byte dropped, section 2: m = r23, t = f = r22
varnel_fast_t1s2:
	mov	r24, r23
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B2))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
#endif
	rjmp	varnel_fast_tail1

	;one byte dropped, section 1: m = r23 < 8, f = r22
varnel_fast_t1s1:
	lsl	r22
	rol	r23
	lsl	r22
	rol	r23
	lsl	r22
	rol	r23
	lsl	r23
	mov	r24, r23
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B1))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
#endif
	;the read and the interpolation for one byte dropped, t in r22
varnel_fast_tail1:
	movw	r30, r24
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
	subi	r24, lo8(-(VARNEL_byc1))
	sbci	r25, hi8(-(VARNEL_byc1))
#ifdef __AVR_HAVE_MUL__
	mul	r0, r22
	add	r24, r1
	clr	r1
	adc	r25, r1
	ret
#else
	mov	r23, r22
	rjmp	varnel_fast_multiply
#endif

	;one byte dropped: r23 >= 8
varnel_fast_top1:
	cpi	r23, 48
	brlo	varnel_fast_t1s2
	;section 3: m = r23, f = r22
	lsr	r23
	ror	r22
	lsr	r23
	ror	r22
	lsl	r23
	mov	r24, r23
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B3))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
#endif
	rjmp	varnel_fast_tail1

	;x < 2^16 (r25:r24 are zero): the leading byte and its section
varnel_fast_below16:
	cpi	r23, 8
	brsh	varnel_fast_top1
	tst	r23
	brne	varnel_fast_t1s1
	rjmp	varnel_fast_below8

	;two bytes dropped, section 2: m = r24, t = f = r23
varnel_fast_t2s2:
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B2))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
#endif
	rjmp	varnel_fast_tail2

	;two bytes dropped, section 3: m = r24, f = r23
varnel_fast_t2s3:
	lsr	r24
	ror	r23
	lsr	r24
	ror	r23
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B3))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
#endif
#ifdef __AVR_HAVE_MUL__
	movw	r30, r24
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
	mul	r0, r23
	add	r24, r1
	clr	r1
	adc	r25, r1
	subi	r24, lo8(-(VARNEL_byc2))
	sbci	r25, hi8(-(VARNEL_byc2))
	ret
#else
	rjmp	varnel_fast_tail2
#endif

	;the entry: the leading byte and its section
varnel_level_fast:
	tst	r25
	brne	varnel_fast_top3
	tst	r24
	breq	varnel_fast_below16
	cpi	r24, 48
	brsh	varnel_fast_t2s3
	cpi	r24, 8
	brsh	varnel_fast_t2s2
	;two bytes dropped, section 1: m = r24 < 8, f = r23, g = r22
	lsl	r22
	rol	r23
	rol	r24
	lsl	r22
	rol	r23
	rol	r24
	lsl	r22
	rol	r23
	rol	r24
	lsl	r24
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B1))
#else
	subi	r24, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r25, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
#endif
	;the read and the interpolation for two bytes dropped
varnel_fast_tail2:
	movw	r30, r24
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
	subi	r24, lo8(-(VARNEL_byc2))
	sbci	r25, hi8(-(VARNEL_byc2))
#ifdef __AVR_HAVE_MUL__
	mul	r0, r23
	add	r24, r1
	clr	r1
	adc	r25, r1
	ret
#else
	;r25:r24 += r0 * r23 / 256 by shifts and adds, one bit of t after the
	;other from the lowest; r1 is zero here
varnel_fast_multiply:
	lsr	r23
	brcc	varnel_fast_bit0
	add	r1, r0
varnel_fast_bit0:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit1
	add	r1, r0
varnel_fast_bit1:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit2
	add	r1, r0
varnel_fast_bit2:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit3
	add	r1, r0
varnel_fast_bit3:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit4
	add	r1, r0
varnel_fast_bit4:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit5
	add	r1, r0
varnel_fast_bit5:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit6
	add	r1, r0
varnel_fast_bit6:
	ror	r1
	lsr	r23
	brcc	varnel_fast_bit7
	add	r1, r0
varnel_fast_bit7:
	ror	r1
	add	r24, r1
	clr	r1
	adc	r25, r1
	ret
#endif

	;three bytes dropped: m = r25, f = r24, g = r23
varnel_fast_top3:
	cpi	r25, 48
	brsh	varnel_fast_t3s3
	cpi	r25, 8
	brsh	varnel_fast_t3s2
	;section 1, m < 8
#ifdef __AVR_HAVE_MUL__
	ldi	r30, 8
	mul	r23, r30
	mov	r23, r1		;g/32
	mul	r24, r30
	or	r23, r0		;t = 8*f + g/32, low byte
	swap	r25		;16*m
	add	r25, r1
	add	r25, r1		;2*(8*m + f/32)
	mov	r30, r25
#else
	lsl	r23
	rol	r24
	rol	r25
	lsl	r23
	rol	r24
	rol	r25
	lsl	r23
	rol	r24
	rol	r25
	mov	r23, r24
	mov	r30, r25
	lsl	r30
#endif
	clr	r31
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B1))
#else
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B1))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B1))
#endif
	;the read and the interpolation for three bytes dropped
varnel_fast_tail3:
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
	subi	r24, lo8(-(VARNEL_byc3))
	sbci	r25, hi8(-(VARNEL_byc3))
#ifdef __AVR_HAVE_MUL__
	mul	r0, r23
	add	r24, r1
	clr	r1
	adc	r25, r1
	ret
#else
	rjmp	varnel_fast_multiply
#endif

	;section 3, m = r25 >= 48
varnel_fast_t3s3:
	mov	r23, r24
	mov	r30, r25
	lsr	r30
	ror	r23
	lsr	r30
	ror	r23
	lsl	r30
	clr	r31
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B3))
#else
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B3))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B3))
#endif
#ifdef __AVR_HAVE_MUL__
#ifdef __AVR_HAVE_ELPMX__
	in	r27, VARNEL_RAMPZ
	out	VARNEL_RAMPZ, r26
	elpm	r24, Z+
	elpm	r25, Z+
	elpm	r0, Z
	out	VARNEL_RAMPZ, r27
#else
	lpm	r24, Z+
	lpm	r25, Z+
	lpm	r0, Z
#endif
	sub	r0, r24
	mul	r0, r23
	add	r24, r1
	clr	r1
	adc	r25, r1
	subi	r24, lo8(-(VARNEL_byc3))
	sbci	r25, hi8(-(VARNEL_byc3))
	ret
#else
	rjmp	varnel_fast_tail3
#endif

	;section 2, 8 <= m = r25 < 48
varnel_fast_t3s2:
	mov	r23, r24
	mov	r30, r25
	lsl	r30
	clr	r31
#ifdef __AVR_HAVE_ELPMX__
	clr	r26
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r26, hh8(-(Tvarnelp1 + VARNEL_FAST_B2))
#else
	subi	r30, lo8(-(Tvarnelp1 + VARNEL_FAST_B2))
	sbci	r31, hi8(-(Tvarnelp1 + VARNEL_FAST_B2))
#endif
	rjmp	varnel_fast_tail3
	.size	varnel_level_fast, . - varnel_level_fast
