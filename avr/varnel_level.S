; SPDX-License-Identifier: MIT-0
;varnel_level: level of a 32-bit unsigned x in 1/256 dB relative to x0dB
;(y = 2560*log10(x/x0dB) as a signed 16-bit word), from the tables that
;varnel writes.
;
;From C or C++ (avr-gcc): int16_t varnel_level(uint32_t x), declared in
;varnel.h. Assemble this file and the tables file of varnel --format=gas
;and link both into the firmware:
;	avr-gcc -mmcu=atmega328p -c varnel_level.S
;	avr-gcc -mmcu=atmega328p -c varnel_tables.S
;From avra: include the file that varnel writes and then varnel_level.inc
;(the same routine, spelled for avra by the build; a copy is in avr/ of the
;repository), in the code segment, in this order:
;	.include "log.txt"
;	.include "varnel_level.inc"
;
;Without its tables the routine does not build: avr-gcc fails to link with
;"undefined reference to varnel_tables_format_gas" (the mark that only the
;file of varnel --format=gas defines; with the C tables file the link fails
;the same way); avra stops at the first name of the tables file, VARNEL_byc1,
;on a line that names the command. For avra the two includes may stand in
;either order.
;
;In:	r25:r24:r23:r22 = x (r22 least significant byte)
;Out:	r25:r24 = level, 1/256 dB (r24 low); x = 0 gives -32768
;Uses:	r0, r18, r19, r22-r27, r30, r31 and SREG; r1 is zero on return
;	(as on entry); no SRAM but the return address. Needs LPM Rd, Z+,
;	which every AVR core but the oldest (avr1, avr2) has.
;Error:	within 3/256 dB of the exact level for every x >= 1.
;
;Cores without MUL: avr-gcc selects the variant that multiplies by shifts
;and adds by itself (it does not define __AVR_HAVE_MUL__ for them); avra
;users write .equ VARNEL_NO_MUL = 1 before the include. Same results, bit
;for bit, and 30 cycles more.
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
;This file is the one source of the routine. It is written in a subset of
;the GNU assembler that the build turns into avra spelling (see
;avr/avra_spelling.cmake for the rules): table labels are byte addresses
;here, lo8(), hi8() and hh8() pick bytes, and no line holds an apostrophe.

	.equ	VARNEL_RAMPZ, 0x3B	;I/O address of RAMPZ on every part with ELPM
	;the table layout, as include/varnel.h names it
	.equ	VARNEL_P1_WORDS, 57	;words of section 1, x = 1 + k/8
	.equ	VARNEL_P2_WORDS, 41	;words of section 2, x = 8 + k
	.equ	VARNEL_P3_WORDS, 53	;words of section 3, x = 48 + 4k
	.equ	VARNEL_P2_OFFSET, 2*VARNEL_P1_WORDS	;bytes from Tvarnelp1 to section 2
	.equ	VARNEL_P3_OFFSET, VARNEL_P2_OFFSET + 2*VARNEL_P2_WORDS	;to section 3
	.equ	VARNEL_K0_OFFSET, VARNEL_P2_OFFSET - 2	;to the word for k = 0
	.equ	VARNEL_P3_K, (VARNEL_P3_OFFSET - VARNEL_K0_OFFSET)>>1	;k of word 0 of section 3

	.section .text.varnel_level,"ax",@progbits
	.global	varnel_level
	.type	varnel_level, @function
	;the mark of the GNU tables file (an absolute 0, so the reference costs
	;no byte): without that file the link fails naming it
	.reloc	., BFD_RELOC_NONE, varnel_tables_format_gas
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
