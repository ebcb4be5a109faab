#!/usr/bin/env bash
# Sets up, builds the release preset and runs every benchmark, then prints one table: each
# figure's min/median/max over the runs, its bar and whether it met it. Exits 1 when a figure
# misses its bar or a run fails. Nothing here belongs to the test suites.
#
#   bash scripts/bench.sh           the full measurement (about 36 minutes on 2 cores)
#   bash scripts/bench.sh --quick   one short run of each (about 8 minutes): a look, not the figures
#
# Every RESULT line is kept in build/release/bench/results.txt, the soak's trace beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bash scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

if ((quick)); then
  report_reps=2; serial_runs=1; serial_secs=5; startup_runs=3; latency_samples=5
  idle_runs=1; idle_secs=10; download_runs=1; big_runs=1; soak_comms=20; archive_reps=5; print_reps=2
  stall_records=500
else
  report_reps=5; serial_runs=3; serial_secs=30; startup_runs=10; latency_samples=15
  idle_runs=5; idle_secs=30; download_runs=3; big_runs=3; soak_comms=100; archive_reps=21; print_reps=7
  stall_records=5000
fi

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target zora-sim bench_report_writer bench_serial_idle \
  bench_startup bench_latency bench_idle bench_download bench_soak bench_archive bench_serverarchive \
  bench_print_report bench_serverstall

bin=build/release/bench
results=$bin/results.txt
: >"$results"
failed_runs=()
export QT_QPA_PLATFORM=offscreen
# the whole-program runs keep their downloads here, not in the user's archive
export ZORA_ARCHIVE=$PWD/$bin/program-archive.sqlite
export ZORA_LOG=$PWD/$bin/program.log

# Runs one benchmark and keeps its RESULT lines. Exit 1 is a missed bar the table judges anew;
# anything else means the run gave no figures.
run() {
  local label=$1; shift
  local out rc=0
  echo "-- $label" >&2
  # a generous limit: each run has its own deadlines, this one only keeps a hang from lasting
  out=$(timeout 2400 "$@" 2> >(grep -v -e 'XDG_RUNTIME_DIR' -e 'does not support' >&2)) || rc=$?
  if ((rc != 0 && rc != 1)); then
    failed_runs+=("$label (exit $rc)")
    return 0
  fi
  grep '^RESULT ' <<<"$out" | cut -d' ' -f2- >>"$results" || true
}

echo "== load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

csv=$("$bin/bench_report_writer" --benchmark_repetitions="$report_reps" --benchmark_format=csv 2>/dev/null) ||
  failed_runs+=("report writer")
# one row per repetition; the aggregate rows (_mean, _median, ...) are left out
awk -F, '$1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
  name = $1; gsub(/"|BM_/, "", name); sub(/\//, ".", name); print "report_writer." name "_ms", $3 }' \
  <<<"$csv" >>"$results"

for ((i = 0; i < serial_runs; i++)); do run "serial component idle" "$bin/bench_serial_idle" "$serial_secs"; done
for ((i = 0; i < startup_runs; i++)); do run "start-up" "$bin/bench_startup"; done
run "reply latency" "$bin/bench_latency" --samples "$latency_samples"
for ((i = 0; i < idle_runs; i++)); do
  # what else ran on the machine shows in these figures: keep the load beside them
  echo "idle.load1 $(cut -d' ' -f1 /proc/loadavg)" >>"$results"
  run "idle program" "$bin/bench_idle" --seconds "$idle_secs"
done
for ((i = 0; i < download_runs; i++)); do run "download 5000 at 9600 baud" "$bin/bench_download"; done
for ((i = 0; i < big_runs; i++)); do
  run "download 99,999 unthrottled" "$bin/bench_download" --records 99999 --rate 0 --no-floor --name unthrottled
done
# the large archives are built once in archive-data and kept for later runs
run "archive" "$bin/bench_archive" --reps "$archive_reps" --dir "$bin/archive-data"
# the shared archive: a PostgreSQL server of the run's own (the tests' harness), flushing its
# commits to the disk as a real one does, stopped however the run ends
pgdir=/tmp/zora-pg-bench-$(printf '%s' "$PWD" | md5sum | cut -c1-12)
trap 'bash tests/support/pgserver.sh stop "$pgdir" >/dev/null 2>&1 || true' EXIT
if ZORA_PG_FSYNC=on bash tests/support/pgserver.sh start "$pgdir" >/dev/null; then
  PGPORT=$(cat "$pgdir/port") PGPASSWORD=${ZORA_PG_OWNER_PASSWORD:-owner-secret} run "shared archive" "$bin/bench_serverarchive" \
    --pgdir "$pgdir" --reps "$archive_reps"
  bash tests/support/pgserver.sh stop "$pgdir" >/dev/null
else
  failed_runs+=("shared archive (server did not start)")
fi
run "printed report" "$bin/bench_print_report" --reps "$print_reps"
# two whole communications at line speed (about 6 minutes): no server, then one that never answers
run "server out of reach" "$bin/bench_serverstall" --records "$stall_records"
run "soak" "$bin/bench_soak" --communications "$soak_comms" --trace "$bin/soak-trace.txt"

echo "== load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# Soak growth: from after the 10th communication (every window shown, lazy allocations made) to
# the end. 128 KiB is 32 pages: room for the allocator's and toolkit caches' page-sized moves,
# while a leak of 1.5 KiB per communication (one record table, one report) would exceed it.
rss_tolerance_kb=128
growth=$(awk '$1 == "soak.rss_after10_kb" { a = $2 } $1 == "soak.rss_end_kb" { e = $2 }
     $1 == "soak.fds_after10" { fa = $2 } $1 == "soak.fds_end" { fe = $2 }
     END { if (a != "" && e != "") print "soak.rss_growth_kb", e - a
           if (fa != "" && fe != "") print "soak.fd_growth", fe - fa }' "$results")
[ -z "$growth" ] || echo "$growth" >>"$results"

# figure key, label, unit, printf format, bar kind and bar value. A bar is judged on the median
# of the runs, so that one run disturbed by the rest of the machine does not decide; min and max
# show the spread. "eq" holds for every run; "ran" only asks for the figure.
rows=(
  "download.ratio|download 5000 records at 9600 baud, D to saved report|x line|%.4f|<=|1.02"
  "download.floor_ratio|  plain capture of the same stream (floor)|x line|%.4f|none|"
  "download.seconds|  program, D to saved report|s|%.2f|none|"
  "download.floor_seconds|  plain capture, D to end marker|s|%.2f|none|"
  "download.line_seconds|  line time, bytes x 10 / 9600|s|%.2f|none|"
  "unthrottled.seconds|download 99,999 records unthrottled, D to saved report|s|%.2f|ran|"
  "latency.identification_ms|reply latency, identification, last byte to label|ms|%.1f|none|"
  "latency.identification_queued_ms|  of which until the port queued the answer|ms|%.1f|none|"
  "latency.clock_ms|reply latency, clock, last byte to label|ms|%.1f|none|"
  "latency.clock_queued_ms|  of which until the port queued the answer|ms|%.1f|none|"
  "idle.closed_pct|idle CPU, main window, no communication|% core|%.3f|none|"
  "idle.open_pct|idle CPU, communication open, line quiet|% core|%.3f|<|0.5"
  "idle.open_main_thread_pct|  main thread (per-thread clock)|% core|%.3f|none|"
  "idle.open_other_threads_pct|  serial worker (per-thread clock)|% core|%.3f|none|"
  "idle.open_worker_passes_per_s|  serial worker passes while open|/s|%.1f|none|"
  "idle.open_steal_pct|  processor time taken by the hypervisor meanwhile|% all|%.3f|none|"
  "idle.load1|  load average (1 min) at the start of each run|load|%.2f|none|"
  "serial_idle.closed_pct|idle CPU, serial component alone, port closed|% core|%.3f|none|"
  "serial_idle.open_pct|idle CPU, serial component alone, open and quiet|% core|%.3f|<|0.5"
  "startup.ms|start-up to the main window drawn|ms|%.1f|none|"
  "startup.rss_kb|resident memory after start-up|KiB|%.0f|none|"
  "download.rss_after_kb|resident memory after a 5000-record download|KiB|%.0f|none|"
  "report_writer.BuildTestReport.5000_ms|report text, 5000 records|ms|%.2f|none|"
  "report_writer.SaveReportFile.5000_ms|report file, 5000 records|ms|%.2f|none|"
  "report_writer.FrameAndStore.5000_ms|framing and storing, 5000 records|ms|%.2f|none|"
  "report_writer.BuildTestReport.99999_ms|report text, 99,999 records|ms|%.2f|none|"
  "report_writer.SaveReportFile.99999_ms|report file, 99,999 records|ms|%.2f|none|"
  "report_writer.FrameAndStore.99999_ms|framing and storing, 99,999 records|ms|%.2f|none|"
  "archive.download5000_ms|archive: a 5000-record download kept, one flushed transaction|ms|%.1f|<=|50"
  "archive.kb_per_download5000|archive: file size per 5000-record download|KiB|%.0f|none|"
  "archive.history_shown_ms|archive: history window shown, 10,000 downloads, 1,000,000 records|ms|%.1f|<=|300"
  "archive.chain_walk_ms|archive: history check (chain walked), 10,000 downloads, 1,000,000 records|ms|%.0f|<=|5000"
  "archive.csv100000_ms|archive: CSV of 100,000 records|ms|%.0f|<=|1000"
  "server.upload5000_ms|shared archive: a 5000-record download sent, one transaction|ms|%.1f|<=|200"
  "server.keep5000_ms|  kept by the program: local file, then sent from the archive thread|ms|%.1f|none|"
  "server.keep5000_local_ms|  of which the window's thread waits (the local file)|ms|%.1f|none|"
  "server.history_shown_ms|shared archive: history window shown, 1,000,000 records on the server|ms|%.1f|<=|500"
  "stall.none_ms|window thread's longest stall, 5000-record communication, no server|ms|%.0f|none|"
  "stall.unreachable_ms|  the same, the server's address accepting and never answering|ms|%.0f|none|"
  "stall.added_ms|  added by the unreachable server|ms|%.0f|<=|100"
  "server.chain_walk_ms|shared archive: history check on the server, 1,000,000 records|ms|%.0f|<=|5000"
  "print.pdf5000_ms|printed report: PDF/A of a 5000-record download written|ms|%.0f|<=|2000"
  "print.pages5000|  its pages|n|%.0f|none|"
  "print.pdf5000_kb|  its size|KiB|%.0f|none|"
  "soak.rss_start_kb|soak: resident memory before the first communication|KiB|%.0f|none|"
  "soak.rss_after10_kb|soak: resident memory after the 10th|KiB|%.0f|none|"
  "soak.rss_end_kb|soak: resident memory after the last|KiB|%.0f|none|"
  "soak.rss_growth_kb|soak: growth from the 10th to the last|KiB|%.0f|<=|$rss_tolerance_kb"
  "soak.rss_slope_kb|  least-squares growth per communication|KiB|%.2f|none|"
  "soak.fds_start|soak: open descriptors before the first|fds|%.0f|none|"
  "soak.fds_after10|soak: open descriptors after the 10th|fds|%.0f|none|"
  "soak.fds_end|soak: open descriptors after the last|fds|%.0f|none|"
  "soak.fd_growth|soak: descriptors gained from the 10th to the last|fds|%.0f|eq|0"
  "soak.communications|soak: communications (simulator unthrottled)|n|%.0f|none|"
  "soak.seconds|soak: duration|s|%.0f|none|"
)

missed=0
printf '\n%-56s %-7s %4s %11s %11s %11s  %-9s %s\n' figure unit runs min median max bar result
for row in "${rows[@]}"; do
  IFS='|' read -r key label unit fmt kind bar <<<"$row"
  line=$(awk -v k="$key" -v fmt="$fmt" -v kind="$kind" -v bar="$bar" '
    $1 == k { v[++n] = $2 + 0 }
    END {
      if (n == 0) { print "none"; exit }
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      verdict = "-"
      if (kind == "<=") verdict = (med <= bar + 0) ? "pass" : "FAIL"
      if (kind == "<") verdict = (med < bar + 0) ? "pass" : "FAIL"
      if (kind == "ran") verdict = "pass"
      if (kind == "eq") verdict = (v[1] == bar + 0 && v[n] == bar + 0) ? "pass" : "FAIL"
      printf "%d " fmt " " fmt " " fmt " %s\n", n, v[1], med, v[n], verdict
    }' "$results")
  case $kind in
    \<=) shown="<= $bar" ;;
    \<) shown="< $bar" ;;
    eq) shown="= $bar" ;;
    ran) shown="completes" ;;
    *) shown="" ;;
  esac
  if [ "$line" = none ]; then
    printf '%-56s %-7s %4s %11s %11s %11s  %-9s %s\n' "$label" "$unit" 0 - - - "$shown" \
      "$([ "$kind" = none ] && echo - || echo 'FAIL (no figure)')"
    [ "$kind" = none ] || missed=1
    continue
  fi
  read -r n lo med hi verdict <<<"$line"
  [ "$verdict" = FAIL ] && missed=1
  printf '%-56s %-7s %4s %11s %11s %11s  %-9s %s\n' "$label" "$unit" "$n" "$lo" "$med" "$hi" "$shown" "$verdict"
done

if ((${#failed_runs[@]})); then
  missed=1
  printf '\nruns that gave no figures:\n' >&2
  printf '  %s\n' "${failed_runs[@]}" >&2
fi
printf '\n%s\n' "$( ((missed)) && echo 'bench: a figure missed its bar' || echo 'bench: every bar met')"
exit "$missed"
