#!/usr/bin/env bash
# Sets up, builds and runs every test suite: a debug build, the same suite under
# AddressSanitizer+UBSan, the threaded code (serial layer, log, archive thread) under
# ThreadSanitizer, the serial layer for Windows (cross-built with MinGW-w64, run under Wine), the
# README's demo command (offscreen, ended by its smoke run), the Debian package, and a short run
# of each fuzzing harness (scripts/fuzz.sh runs them longer).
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

echo "== dev suites that run something as another user, from a copy of the build in a 0700 folder"
bash tests/support/from_private_folder.sh build/dev 'test_openfailure|test_serverarchive'

echo "== tsan (serial layer, log, archive thread, the program's download windows)"
# die_after_fork=0: the shared archive's suite starts programs (the test server's tools, a second
# writer) from a process with threads, after which the sanitizer would refuse it new threads
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target threaded_tests
ctest --preset tsan -j "$jobs"
# again from a private folder: the unprivileged child must still read the sanitizer's suppressions
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp" \
  QT_QPA_PLATFORM=offscreen \
  bash tests/support/from_private_folder.sh build/tsan test_openfailure

echo "== serial layer for Windows, under Wine"
cmake --preset windows-device >/dev/null
cmake --build --preset windows-device -j "$jobs"
# the runner is a Linux program of the dev build: it plays the instrument on the far end
build/dev/tests/serial/device/wine_serialdevice_run build/windows-device/tests/serial/device/serialdevice_check.exe

echo "== demo: the README's run command, offscreen"
QT_QPA_PLATFORM=offscreen bash scripts/run.sh --demo --smoke-test

echo "== package"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
rm -f build/package/zora_*.deb
cpack --preset package
bash tests/package/check_package.sh build/package/zora_*.deb

echo "== fuzz (20 s per harness)"
bash scripts/fuzz.sh 20
