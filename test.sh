#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++) or sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
"$top/scripts/ensure-packages" cmake make g++ gcc clang libgtest-dev avra libsimavr-dev groff-base gcc-avr binutils-avr avr-libc \
  gcc-s390x-linux-gnu libc6-dev-s390x-cross gcc-arm-linux-gnueabihf libc6-dev-armhf-cross qemu-user \
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
cd "$top"
cmake --workflow --preset "$preset"
