#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz preset: clang, ASan + UBSan) and runs each in turn.
#   bash scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
# Default: 300 s each, every harness. New inputs go to build/fuzz/corpus/<harness>, the seeds
# in fuzz/corpus/<harness> are read but never written; an input that breaks something is kept
# in build/fuzz/findings/<harness>/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  harnesses=(fuzz_record_framer fuzz_report fuzz_answers fuzz_cp1252 fuzz_session)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

failed=0
printf '%-20s %12s %8s %10s  %s\n' harness executions exec/s coverage result
for h in "${harnesses[@]}"; do
  corpus=build/fuzz/corpus/$h
  findings=build/fuzz/findings/$h
  log=build/fuzz/$h.log
  mkdir -p "$corpus" "$findings"
  result=ok
  if ! "build/fuzz/fuzz/$h" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$h" >"$log" 2>&1; then
    result="FOUND: see $log and $findings/"
    failed=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' "$log" | tail -1)
  printf '%-20s %12s %8s %10s  %s\n' "$h" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$result"
  if [ "$result" != ok ]; then grep -E 'invariant broken|ERROR|SUMMARY' "$log" | head -5 || true; fi
done
exit $failed
