#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default,
# the long tests too), quick (without the long tests), clang (the same with
# clang and clang++), sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal) or windows (varnel.exe
# cross-built with mingw-w64, its tests run under wine).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-dev}
# The packages the build and the tests need: the group test of
# scripts/packages, with long-tests for the dev preset and windows alone for
# the Windows build (scripts/package asks for all of them).
case $preset in
dev) "$top/scripts/ensure-packages" @test @long-tests ;;
windows) "$top/scripts/ensure-packages" @windows ;;
*) "$top/scripts/ensure-packages" @test ;;
esac
cd "$top"
cmake --workflow --preset "$preset"
