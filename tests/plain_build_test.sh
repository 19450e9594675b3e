#!/bin/sh
# SPDX-License-Identifier: MIT
# A packager's build without presets on a machine without GoogleTest: the tool
# builds and runs, and one line says the tests are off. Asking for the tests
# (VARNEL_TESTS=ON, as the presets that run tests do) stops the configuration
# with the Debian package named.
#   plain_build_test.sh SOURCE_DIR CXX_COMPILER
set -eu
source=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "plain build test: $*" >&2; exit 1; }
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

cmake -S "$source" -B "$work/plain" -DCMAKE_CXX_COMPILER="$compiler" $no_gtest >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configuring without GoogleTest failed"; }
said=$(grep -c '^-- Tests are off: GoogleTest is missing (Debian package libgtest-dev)$' "$work/configure.log" || true)
[ "$said" = 1 ] || { cat "$work/configure.log"; fail "the configuration said $said times that the tests are off"; }
if grep -q 'Warning' "$work/configure.log"; then
    cat "$work/configure.log"; fail "configuring without GoogleTest gave a warning"
fi
[ ! -e "$work/plain/tests" ] || fail "the tests were configured without GoogleTest"
cmake --build "$work/plain" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the plain build failed"; }
(cd "$work" && "$work/plain/varnel" 1280 65535 >/dev/null) || fail "the plain build's varnel failed"
cmp -s "$work/log.txt" "$source/tests/golden/1280-65535-avra.txt" ||
    fail "the plain build's varnel wrote no log.txt equal to tests/golden/1280-65535-avra.txt"

status=0
cmake -S "$source" -B "$work/required" -DCMAKE_CXX_COMPILER="$compiler" -DVARNEL_TESTS=ON $no_gtest \
    >"$work/required.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "VARNEL_TESTS=ON configured without GoogleTest"
# CMake wraps the message: it is read with its lines joined.
tr -s ' \n' '  ' <"$work/required.log" | grep -q 'GoogleTest is missing (Debian package libgtest-dev)' ||
    { cat "$work/required.log"; fail "the failed configuration does not name libgtest-dev"; }
echo "plain build test: passed"
