#!/bin/bash
# A fuzzing campaign: every harness (or those named) for FUZZ_SECONDS seconds
# (default 600), at most JOBS at a time (default 6), on the fuzz preset's
# binaries. Each harness grows its own working corpus under
# build/fuzz/campaign/<name>/ from the seeds in fuzz/corpus/<name>/; crashes,
# leaks and time-outs land there as crash-*, leak-*, timeout-*, oom-*.
# Summary: one line per harness with its executions and findings.
#   fuzz/campaign.sh [harness...]      FUZZ_SECONDS=60 JOBS=3 fuzz/campaign.sh script bundle
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=$root/build/fuzz/fuzz
out=$root/build/fuzz/campaign
seconds=${FUZZ_SECONDS:-600}
jobs=${JOBS:-6}
harnesses=${*:-"launch script assets bundle image audio gltf prefs timeline gif match manifest reply"}
mkdir -p "$out"

run() {
  name=$1
  work=$out/$name
  mkdir -p "$work/corpus"
  # -jobs=1 runs the campaign in a child that logs to fuzz-0.log.
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    "$bin/fuzz_$name" -max_total_time="$seconds" -jobs=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" corpus "$here/corpus/$name" >/dev/null 2>&1 || true)
}

running=0
for name in $harnesses; do
  run "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

for name in $harnesses; do
  log=$out/$name/fuzz-0.log
  # "Done N runs" at a clean end, else the last status line "#N ...".
  execs=$(grep -oE '^Done [0-9]+ runs' "$log" 2>/dev/null | tail -1 | grep -oE '[0-9]+' || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" 2>/dev/null | tail -1 | tr -d '#' || true)
  found=$(ls "$out/$name" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)
  echo "$name executions=${execs:-?} findings=$found"
done
