#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default),
# clang (the same with clang and clang++) or sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
# The packages the build and the tests need are the groups test and long-tests
# of scripts/packages (scripts/package asks for the same groups).
"$top/scripts/ensure-packages" @test @long-tests
cd "$top"
cmake --workflow --preset "$preset"
