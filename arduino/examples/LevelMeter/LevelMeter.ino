/* SPDX-License-Identifier: MIT-0 */
/* A level meter: the level in dB of the signal on analog input A0, block by
 * block, printed on the serial port.
 *
 * Each block of 256 samples is centred on its mean, squared and summed; the
 * sum is the block's energy, and varnel_level turns it into its level in
 * 1/256 dB relative to x0dB = db0^2, without floating point. This sketch's
 * varnel_tables.c was written for db0 = 1280 (the level of a block whose
 * samples swing by 1280/16 = 80 counts in RMS is 0 dB):
 *
 *   varnel --format=c 1280 65535 varnel_tables.c
 *
 * Write it again into the sketch folder for another db0.
 */
#include <varnel.h>

const int kInput = A0;
const unsigned kBlock = 256; /* samples per level */

void setup()
{
    Serial.begin(9600);
}

void loop()
{
    static int samples[kBlock];
    long total = 0;
    for (unsigned i = 0; i < kBlock; ++i) {
        samples[i] = analogRead(kInput); /* 0..1023 */
        total += samples[i];
    }
    const int mean = (int)(total / (long)kBlock);

    /* At most 256 * 1023^2 < 2^28: the sum fits 32 bits. */
    uint32_t sum = 0;
    for (unsigned i = 0; i < kBlock; ++i) {
        const long d = samples[i] - mean;
        sum += (uint32_t)(d * d);
    }

    const int16_t level = varnel_level(sum); /* 1/256 dB; -32768 for silence */
    if (level == INT16_MIN) {
        Serial.println(F("silence"));
        return;
    }
    /* dB with one decimal, rounded: level * 10 / 256 tenths. The sign goes
     * first, apart from the digits: between -1 and 0 dB the whole dB are 0,
     * which has no sign. */
    const long tenths = ((long)level * 10 + (level < 0 ? -128 : 128)) / 256;
    const unsigned long size = (unsigned long)labs(tenths);
    if (tenths < 0) Serial.print('-');
    Serial.print(size / 10);
    Serial.print('.');
    Serial.print(size % 10);
    Serial.println(F(" dB"));
}
