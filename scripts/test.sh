#!/usr/bin/env bash
# Sets up, builds and runs every test suite: a debug build, the same suite under
# AddressSanitizer+UBSan, and the serial layer under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

for preset in dev asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== tsan (serial layer)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target serial_tests
ctest --preset tsan -j "$jobs"
