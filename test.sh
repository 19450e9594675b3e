#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: ./test.sh [preset], preset dev (the default,
# the long tests too), quick (without the long tests), clang (the same with
# clang and clang++), sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, failures fatal) or windows (varnel.exe
# cross-built with mingw-w64, its tests run under wine).
# After ctest's summary it lists the tests that skipped themselves, each with
# the reason it gave; the exit status is that of the build and the tests.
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

# Prints "NAME: REASON" for each test that ctest counted as skipped in its
# log: the reason is what the test printed after GoogleTest's "Skipped" line.
skipped_tests() {
    awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; output = 0; reason = ""; after = 0; next }
        /^Output:$/ { output = 1; next }
        /^<end of output>$/ { output = 0; next }
        output && /: Skipped$/ { after = 1; next }
        output && after && /^\[  SKIPPED \]/ { after = 0; next }
        output && after && NF { reason = reason (reason == "" ? "" : " ") $0; next }
        /^Skip regular expression found in output/ {
            printf "  %s: %s\n", name, reason == "" ? "(no reason given)" : reason
        }
    ' "$1"
}

cd "$top"
log=build/$preset/Testing/Temporary/LastTest.log
rm -f "$log"
status=0
cmake --workflow --preset "$preset" || status=$?
if [ -f "$log" ]; then
    skipped=$(skipped_tests "$log")
    if [ -n "$skipped" ]; then
        echo
        echo "Skipped tests and why (from $log):"
        printf '%s\n' "$skipped"
    fi
fi
exit "$status"
