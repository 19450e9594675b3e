;varnel_level: level of a 32-bit unsigned x in 1/256 dB relative to x0dB
;(y = 2560*log10(x/x0dB) as a signed 16-bit word), from the tables that
;varnel writes.
;
;From C or C++ (avr-gcc): int16_t varnel_level(uint32_t x), declared in
;varnel.h. Assemble this file and the tables file of varnel --format=gas
;and link both into the firmware:
;	avr-gcc -mmcu=atmega328p -c varnel_level.S
;	avr-gcc -mmcu=atmega328p -c varnel_tables.S
;From avra: include varnel_level.inc (the same routine, spelled for avra by
;the build) after the file that varnel writes, in the code segment:
;	.include "log.txt"
;	.include "varnel_level.inc"
;
;In:	r25:r24:r23:r22 = x (r22 least significant byte)
;Out:	r25:r24 = level, 1/256 dB (r24 low); x = 0 gives -32768
;Uses:	r0, r18, r19, r22-r27, r30, r31 and SREG; r1 is zero on return
;	(as on entry); no SRAM but the return address. ATmega with MUL.
;Error:	within 3/256 dB of the exact level for every x >= 1.
;
;How: the leading nonzero byte of x and the two bytes after it form a
;number m.fg with 1 <= m < 256; the level of x is the level of m.fg plus
;VARNEL_byc1..3 for the 1..3 bytes dropped. The section that holds m gives
;a word w0 for the step below m.fg and the next word w1; the level of m.fg
;is w0 + (w1 - w0) * t / 256, t the position within the step in 1/256
;steps. Neighbouring words differ by less than 256, so one MUL does it.
;
;This file is the one source of the routine. It is written in a subset of
;the GNU assembler that the build turns into avra spelling (see
;avr/avra_spelling.cmake for the rules): table labels are byte addresses
;here, lo8() and hi8() pick bytes, and no line holds an apostrophe.

	.section .text.varnel_level,"ax",@progbits
	.global	varnel_level
	.type	varnel_level, @function
varnel_level:
	tst	r25
	brne	varnel_top3
	tst	r24
	brne	varnel_top2
	tst	r23
	brne	varnel_top1
	;x < 2^8: m.fg = r22.0 0, nothing dropped
	clr	r26
	clr	r27
	mov	r25, r22
	clr	r24
	clr	r23
	tst	r25
	brne	varnel_lead
	;x = 0: the lowest level a word can hold
	ldi	r25, 0x80
	ret

varnel_top1:
	;2^8 <= x < 2^16: m.fg = r23.r22 0, one byte dropped
	ldi	r26, lo8(VARNEL_byc1)
	ldi	r27, hi8(VARNEL_byc1)
	movw	r24, r22
	clr	r23
	rjmp	varnel_lead

varnel_top2:
	;2^16 <= x < 2^24: m.fg = r24.r23 r22, two bytes dropped
	ldi	r26, lo8(VARNEL_byc2)
	ldi	r27, hi8(VARNEL_byc2)
	mov	r25, r24
	mov	r24, r23
	mov	r23, r22
	rjmp	varnel_lead

varnel_top3:
	;x >= 2^24: m.fg = r25.r24 r23, three bytes dropped
	ldi	r26, lo8(VARNEL_byc3)
	ldi	r27, hi8(VARNEL_byc3)

	;m.fg in r25.r24 r23, byte-shift constant in r27:r26
varnel_lead:
	cpi	r25, VARNEL_sc2m
	brlo	varnel_not3
	;section 3, step 4: index = m/4 - 12, t = (m.f / 4) low byte
	lsr	r25
	ror	r24
	lsr	r25
	ror	r24
	lsl	r25
	mov	r30, r25
	clr	r31
	subi	r30, lo8(-(Tvarnelp3 - 2*12))
	sbci	r31, hi8(-(Tvarnelp3 - 2*12))

	;Z points at w0, t in r24: r25:r24 = w0 + (w1 - w0) * t / 256 + byc
varnel_interpolate:
	lpm	r18, Z+
	lpm	r19, Z+
	lpm	r0, Z
	sub	r0, r18		;w1 - w0, always 0..255
	mul	r0, r24
	add	r18, r1		;the fraction is dropped: see the error budget
	clr	r1
	adc	r19, r1
	add	r18, r26
	adc	r19, r27
	movw	r24, r18
	ret

varnel_not3:
	cpi	r25, VARNEL_sc1m
	brlo	varnel_part1
	;section 2, step 1: index = m - 8, t = f
	mov	r30, r25
	lsl	r30
	clr	r31
	subi	r30, lo8(-(Tvarnelp2 - 2*8))
	sbci	r31, hi8(-(Tvarnelp2 - 2*8))
	rjmp	varnel_interpolate

varnel_part1:
	;section 1, step 1/8: m.fg * 8 gives index + 8 in r25 and t in r24
	lsl	r23
	rol	r24
	rol	r25
	lsl	r23
	rol	r24
	rol	r25
	lsl	r23
	rol	r24
	rol	r25
	mov	r30, r25
	lsl	r30
	clr	r31
	subi	r30, lo8(-(Tvarnelp1 - 2*8))
	sbci	r31, hi8(-(Tvarnelp1 - 2*8))
	rjmp	varnel_interpolate
	.size	varnel_level, . - varnel_level
