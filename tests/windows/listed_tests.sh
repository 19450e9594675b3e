#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the tests of a GoogleTest program are not exactly those that
# tests/windows/CMakeLists.txt gives ctest: a new test would otherwise never run.
#   listed_tests.sh PROGRAM SUITE NAME...
set -eu
program=$1 suite=$2
shift 2
found=$("$program" --gtest_list_tests | sed -n "/^$suite\\./,/^[^ ]/s/^  //p" | sort | tr '\n' ' ')
listed=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
[ "$found" = "$listed" ] && exit 0
echo "tests/windows/CMakeLists.txt lists: $listed"
echo "the program has:                    $found"
exit 1
