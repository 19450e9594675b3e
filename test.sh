#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++) or sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
# The packages the build and the tests need, one a line, are listed in
# scripts/test-packages (scripts/package reads the same list).
# shellcheck disable=SC2046
"$top/scripts/ensure-packages" $(cat "$top/scripts/test-packages")
cd "$top"
cmake --workflow --preset "$preset"
