#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++) or sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
"$top/scripts/ensure-packages" cmake make g++ gcc clang libgtest-dev avra libsimavr-dev groff-base gcc-avr binutils-avr avr-libc \
    pkgconf arduino-builder arduino-core-avr
cd "$top"
cmake --workflow --preset "$preset"
