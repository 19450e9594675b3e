#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++), sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal) or windows (varnel.exe
# cross-built with mingw-w64, its tests run under wine).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
# The packages the build and the tests need are the groups test and long-tests
# of scripts/packages, those of the Windows build the group windows
# (scripts/package asks for the same groups).
if [ "$preset" = windows ]; then
    "$top/scripts/ensure-packages" @windows
else
    "$top/scripts/ensure-packages" @test @long-tests
fi
cd "$top"
cmake --workflow --preset "$preset"
