#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks what a user gets in PREFIX, where `cmake --install --prefix` put the
# build: the binary runs, the routines are the build's and build for their
# users, the man page renders without a single groff warning and carries the
# project's version. PREFIX is only read; the work happens in a temporary folder.
# ROUTINE_FILES is VARNEL_ROUTINE_FILES of CMakeLists.txt, the files of
# share/varnel by their paths in the source tree (a CMake list).
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION PREFIX ROUTINE_FILES
set -eu
build=$1
source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
# A program the test runs, or a failure naming its package from scripts/tool-packages.
need() {
    command -v "$1" >/dev/null ||
        fail "$1 not found: install the Debian package $(sed -n "s|^$1 ||p" "$source/scripts/tool-packages")"
}

prefix=$(cd "$4" 2>/dev/null && pwd) || fail "no install in $4 (the fixture Install.Fixture installs it)"
[ -x "$prefix/bin/varnel" ] || fail "no bin/varnel"
man="$prefix/share/man/man1/varnel.1.gz"
[ -f "$man" ] || fail "no share/man/man1/varnel.1.gz"
[ -f "$prefix/share/doc/varnel/copyright" ] || fail "no share/doc/varnel/copyright"
# share/varnel holds the routine files and nothing else beside cmake/, each
# equal to the build's copy where the build derives it (the avra spelling),
# else to its source.
listed=""
for file in $(printf '%s' "$5" | tr ';' ' '); do
    name=${file##*/}
    listed="$listed $name"
    from=$source/$file
    [ ! -f "$build/$file" ] || from=$build/$file
    cmp -s "$from" "$prefix/share/varnel/$name" || fail "share/varnel/$name differs from $from"
done
for installed in "$prefix"/share/varnel/*; do
    name=${installed##*/}
    [ "$name" = cmake ] && continue
    case " $listed " in *" $name "*) ;; *) fail "share/varnel/$name is installed but not in VARNEL_ROUTINE_FILES" ;; esac
done
cmp -s "$source/include/varnel.h" "$prefix/include/varnel.h" || fail "include/varnel.h differs"

cd "$work"
status=0
out=$("$prefix/bin/varnel" 1280 65535) || status=$?
[ "$status" = 0 ] || fail "installed varnel exited $status"
cmp -s log.txt "$source/tests/golden/1280-65535-avra.txt" || fail "log.txt is not tests/golden/1280-65535-avra.txt"
case "$out" in *"Done ..."*) ;; *) fail "no Done in: $out" ;; esac
status=0
"$prefix/bin/varnel" 1280 >/dev/null || status=$?
[ "$status" = 1 ] || fail "one argument gave status $status"

# The portable routine as a user builds it from what was installed: x = x0dB
# (1280^2) is 0 dB, within the routine's 3/256 dB.
status=0
"$prefix/bin/varnel" --format=c 1280 65535 varnel_tables.c >/dev/null || status=$?
[ "$status" = 0 ] || fail "varnel --format=c exited $status"
cat > main.c <<'END'
#include <stdio.h>
#include "varnel.h"
int main(void) { printf("%d %d\n", varnel_level(1638400UL), varnel_level(0)); return 0; }
END
need cc
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I "$prefix/include" -o level main.c varnel_tables.c \
    "$prefix/share/varnel/varnel_level.c" || fail "the installed C routine does not build"
set -- $(./level)
[ "$1" -ge -3 ] && [ "$1" -le 3 ] || fail "varnel_level(x0dB) is $1, not 0 within 3/256 dB"
[ "$2" = -32768 ] || fail "varnel_level(0) is $2, not -32768"

# The routine as avra and avr-gcc users take it from the install: the derived
# .inc assembles with avra before or after the tables (the order is free);
# without them avra stops at their first name, on a line naming the command. The level meter
# example builds with make against the installed header, routine and tool.
need avra
for order in '"log.txt" "varnel_level.inc"' '"varnel_level.inc" "log.txt"' '"varnel_level.inc"'; do
    cat > meter.asm <<END
.include "m328Pdef.inc"
.cseg
	rjmp	main
.org INT_VECTORS_SIZE
$(for f in $order; do echo ".include $f"; done)
main:
	rcall	varnel_level
	rjmp	main
END
    rm -f meter.hex
    status=0
    avra -I "$prefix/share/varnel" meter.asm >avra.log 2>&1 || status=$?
    case $order in
    *log.txt*)
        [ "$status" = 0 ] || fail "avra and the installed varnel_level.inc, $order: $(cat avra.log)"
        [ -f meter.hex ] || fail "avra wrote no meter.hex, $order"
        ! grep -q Warning avra.log || fail "avra warns, $order: $(cat avra.log)"
        ;;
    *)
        [ "$status" != 0 ] || fail "avra assembled the routine without the tables"
        line=$(sed -n 's/^.*varnel_level\.inc(\([0-9]*\)) : Error   : Found no label\/variable\/constant named VARNEL_byc1$/\1/p' \
            avra.log | head -n 1)
        [ -n "$line" ] || fail "avra without the tables does not stop at VARNEL_byc1: $(cat avra.log)"
        sed -n "${line}p" "$prefix/share/varnel/varnel_level.inc" | grep -q 'varnel DB0 DBMAX log.txt' ||
            fail "the line where avra stops without the tables does not name the command"
        ;;
    esac
done
need make
need avr-gcc
cp -r "$source/examples/avr-gcc" meter
make -C meter PREFIX="$prefix" VARNEL="$prefix/bin/varnel" >make.log 2>&1 ||
    fail "the example does not build against the install: $(cat make.log)"
[ -f meter/level_meter.hex ] || fail "the example wrote no level_meter.hex"

need groff
gzip -dc "$man" > "$work/varnel.1"
warnings=$(groff -ww -man -Tutf8 "$work/varnel.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warnings: $warnings"
grep -m 1 "^\.TH" "$work/varnel.1" | grep -q "\"varnel $version\"" || fail "man page is not of version $version: $(grep -m 1 "^\.TH" "$work/varnel.1")"
page=$(groff -ww -man -Tutf8 -P-cbou "$work/varnel.1")
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ARGUMENTS "FILE CONTENTS" "USING THE TABLES FROM ASSEMBLER" "EXIT STATUS" "REPLACING THE FILE" "FROM C AND C++" EXAMPLE FILES; do
    printf '%s\n' "$page" | grep -q "^$section\$" || fail "man page lacks section $section"
done
for status in 0 1 2 3 4 5 6 7 8 9; do
    printf '%s\n' "$page" | grep -q "^       $status " || fail "man page lacks exit status $status"
done
echo "install test: passed"
