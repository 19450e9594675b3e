#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds varnel if needed (release preset, build/release) and runs it with the
# given arguments in the current folder, so the default log.txt lands here.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/ensure-packages" @build >&2
(
    cd "$top"
    [ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
) >&2
exec "$top/build/release/varnel" "$@"
