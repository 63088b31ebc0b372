#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, unpacks it into a temporary root
# and checks what a desktop needs: the program, its menu entry, its icon, the example
# configuration, and the declared dependencies.
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) \
    || { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$(ls "$work"/pgteszt_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no pgteszt_*.deb was made"

root="$work/root"
dpkg-deb -x "$deb" "$root"

[ -x "$root/usr/bin/pgteszt" ] || fail "usr/bin/pgteszt missing or not executable"

desktop="$root/usr/share/applications/pgteszt.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
grep -qx 'Name=pgteszt' "$desktop" || fail "desktop entry has no Name=pgteszt"
grep -qx 'Icon=pgteszt' "$desktop" || fail "desktop entry has no Icon=pgteszt"
grep -qx 'Exec=pgteszt' "$desktop" || fail "desktop entry has no Exec=pgteszt"
grep -qx 'Categories=Development;Database;' "$desktop" || fail "desktop entry categories"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (desktop-file-utils)"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"

icon="$root/usr/share/icons/hicolor/32x32/apps/pgteszt.png"
[ -f "$icon" ] || fail "icon missing from the hicolor theme"
file "$icon" | grep -q 'PNG image data, 32 x 32' || fail "icon is not a 32 x 32 PNG"

example="$root/usr/share/doc/pgteszt/examples/engine.ini"
[ -f "$example" ] || fail "example engine.ini missing"
grep -q '^\[teszt\]' "$example" || fail "example engine.ini has no [teszt] section"
grep -qi 'password *=' "$example" && fail "example engine.ini must not hold a password"

depends=$(dpkg-deb -f "$deb" Depends)
# fonts-cantarell: the stand-in for the windows' design face
for lib in libqt6widgets6 libpq5 fonts-cantarell; do
    echo "$depends" | grep -q "$lib" || fail "Depends does not declare $lib: $depends"
done

echo "package ok: $(basename "$deb")"
