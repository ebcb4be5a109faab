#!/usr/bin/env bash
# Checks the Debian package as a user's machine would see it: what it depends on, what it
# installs, and that the program unpacked from it starts, shows its main window and finds
# its help text. Usage: check_package.sh <zora_*.deb>
set -euo pipefail
deb=$1
fail() { echo "package: FAILED: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "package: Depends: $depends"
for needed in libqt6widgets6 qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql libqt6printsupport6 xdg-utils; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "does not depend on $needed"
done
if grep -Eq -- '-dev( |,|$)|(^|, )(cmake|ninja-build|g\+\+)( |,|$)' <<<"$depends"; then
  fail "depends on a build package"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/zora usr/share/zora/help.txt usr/share/applications/zora.desktop \
         usr/share/icons/hicolor/scalable/apps/zora.svg usr/share/icons/hicolor/48x48/apps/zora.png; do
  [ -s "$root/$f" ] || fail "$f missing"
done
desktop-file-validate "$root/usr/share/applications/zora.desktop" || fail "invalid desktop entry"

out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/zora" --smoke-test 2>/dev/null) || fail "$out"
echo "$out"
grep -Fq "help text: $root/usr/share/zora/help.txt" <<<"$out" || fail "help text not found where installed"
echo "package: passed"
