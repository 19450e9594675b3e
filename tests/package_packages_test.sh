#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/package on a fresh machine installs (or, without root, names) every
# package that the test run of its tarball needs: each one ./test.sh asks for.
# Both scripts run in a copy whose ensure-packages records the packages it is
# asked for (groups of scripts/packages spelled out) and stops the script there.
#   package_packages_test.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_packages_test: $*" >&2; exit 1; }
mkdir "$work/scripts"
cp "$src/test.sh" "$work/test.sh"
cp "$src/scripts/package" "$work/scripts/package"
cp "$src/scripts/packages" "$work/scripts/packages"
cat >"$work/scripts/ensure-packages" <<'STUB'
#!/bin/sh
for arg in "$@"; do
    case $arg in
    @*) sed -n "s/^${arg#@}: *//p" "$(dirname "$0")/packages" | tr ' ' '\n' ;;
    *) printf '%s\n' "$arg" ;;
    esac
done >"$RECORD"
exit 1
STUB
chmod +x "$work/scripts/ensure-packages"
RECORD=$work/test.list sh "$work/test.sh" >/dev/null 2>&1 || true
RECORD=$work/package.list sh "$work/scripts/package" >/dev/null 2>&1 || true
[ -s "$work/test.list" ] || fail "test.sh asked ensure-packages for nothing"
[ -s "$work/package.list" ] || fail "scripts/package asked ensure-packages for nothing"
missing=""
while read -r pkg; do
    grep -qx "$pkg" "$work/package.list" || missing="$missing $pkg"
done <"$work/test.list"
[ -z "$missing" ] || fail "scripts/package does not install what its tarball's test run needs:$missing"
echo "scripts/package installs all $(wc -l <"$work/test.list") packages of test.sh"
