#!/usr/bin/env bash
# Fails when a library includes a folder it may not: each folder is a library, and a library
# may include only itself and the libraries below it. The table is the README's picture
# ("Which library may include which"); a folder listed here may include what it names and,
# through them, what they may include.
#
#   bash scripts/check_includes.sh [source folder]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

declare -A below=(
  [app]="dialogs serial/gui archive/gui session resources"
  [dialogs]="commands resources platform/gui"
  [serial/gui]="platform/gui"
  [archive/gui]="archive printing/gui platform/gui"
  [printing/gui]="printing"
  [printing]="records platform"
  [archive]="records platform"
  [session]="commands serial records platform"
  [commands]=""
  [serial]="serial/device"
  [serial/device]=""
  [records]="platform"
  [resources]=""
  [platform/gui]="platform"
  [platform]=""
  [tools/simulator]=""
  [tools/demo]="app tools/simulator"
  [tools/mkpictures]=""
)

# what a folder may include: itself and everything below it, however far
reach() {
  local seen=" $1 " todo=($1) f d
  while ((${#todo[@]})); do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    for d in ${below[$f]}; do
      [[ $seen == *" $d "* ]] && continue
      seen+="$d "
      todo+=("$d")
    done
  done
  echo "$seen"
}

status=0
for folder in "${!below[@]}"; do
  allowed=$(reach "$folder")
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^"]*)\/[^/"]*".*/\1/' <<<"${line#*:}")
    if [[ $allowed != *" $target "* ]]; then
      echo "upward include: $file includes $target/ (${folder}/ may include:${allowed})"
      status=1
    fi
  done < <(grep -HE '^#include "[^"]+/[^"]+"' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
# every folder with sources is in the table, so that none escapes the check
while IFS= read -r dir; do
  dir=${dir#./}
  if [[ -z ${below[$dir]+set} ]]; then
    echo "not in the include table: $dir/"
    status=1
  fi
done < <(find . -path ./build -prune -o -path ./tests -prune -o -path ./bench -prune -o -path ./fuzz -prune \
           -o -path ./.git -prune -o \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' | sort -u | grep -v '^\.$')
((status == 0)) && echo "includes: every library includes only itself and those below it"
exit $status
