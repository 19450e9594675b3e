/* SPDX-License-Identifier: MIT */
/* The least a run of varnel can cost: print the same banner, write the same
 * bytes to log.txt with stdio, sync the file and its folder as varnel does,
 * print "Done ...". The bytes come from plain_writer_text.h, which
 * scripts/bench-instructions makes from a real run. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "plain_writer_text.h"

int main(void) {
    fputs("y=10*log10(x/xmax) function lookup generator by Orvelka,\n", stdout);
    fputs("version 1.00, 2012-03-29, orvelka@example.com.\n", stdout);
    FILE* out = fopen("log.txt", "w");
    if (out == NULL) return 6;
    fwrite(plain_writer_text, 1, sizeof plain_writer_text - 1, out);
    if (fflush(out) != 0 || fsync(fileno(out)) != 0) return 7;
    if (fclose(out) != 0) return 7;
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0) return 7;
    close(folder);
    fputs("Done ...\n\n", stdout);
    return 0;
}
