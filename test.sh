#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++), sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal) or windows (varnel.exe
# cross-built with mingw-w64, its tests run under wine).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
# The packages the build and the tests need, one a line, are listed in
# scripts/test-packages, those of the Windows build in scripts/windows-packages
# (scripts/package reads both lists).
packages=$top/scripts/test-packages
[ "$preset" = windows ] && packages=$top/scripts/windows-packages
# shellcheck disable=SC2046
"$top/scripts/ensure-packages" $(cat "$packages")
cd "$top"
cmake --workflow --preset "$preset"
