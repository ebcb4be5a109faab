#!/usr/bin/env bash
# Runs suites of a build from a copy of it in a folder that only its owner may enter (mode 0700,
# as root's home on a fresh machine, or any mktemp -d): a suite that runs something as another
# user, or hands a path to a server that runs as one, must not rely on where the checkout sits.
#
#   from_private_folder.sh <build folder> <ctest -R regex>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
regex=${2:?suites}
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
copy="$private/build"
mkdir "$copy"
# the programs and CTest's files; objects and archives are not run
tar -C "$build" --exclude='*.o' --exclude='*.a' --exclude='*_autogen' --exclude='.ninja*' -cf - . |
  tar -C "$copy" -xf -
# CTest's files name the build folder; DartConfiguration.tcl says which one CTest runs in
find "$copy" \( -name CTestTestfile.cmake -o -name DartConfiguration.tcl \) -exec sed -i "s#$build#$copy#g" {} +
if grep -rqF --include=CTestTestfile.cmake --include=DartConfiguration.tcl "$build/" "$copy"; then
  echo "private folder: the copy still runs programs of $build" >&2
  exit 1
fi
echo "private folder: running $regex from $copy ($(stat -c %a "$private"))"
ctest --test-dir "$copy" -R "$regex" --output-on-failure
