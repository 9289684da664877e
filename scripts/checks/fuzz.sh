#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, checks that every product source in
# the fuzz tree is built with the fuzzer's coverage instrumentation, and runs
# each target for a short, bounded time from its seed corpus
# (fuzz/<subsystem>/corpus/<target>/ when present). Prints libFuzzer's final
# figures per target. Anything a run finds (crash-*, leak-*, timeout-*) goes
# to build/fuzz/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${FV_FUZZ_SECONDS:-20}
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
node "$root/scripts/checks/fuzz_instrumented.mjs" "$build/compile_commands.json" "$root/src"

mapfile -t bins < <(find "$build" -type f -name '*_fuzz' -perm -u+x | sort)
[ ${#bins[@]} -gt 0 ] || { echo "fuzz: no targets were built" >&2; exit 1; }

mkdir -p "$build/work" "$build/artifacts"
# One run: its log in $build/work/<target>.log, and "ok" or "failed" in
# $build/work/<target>.status.
run_one() {
  local bin=$1 name corpus work artifacts
  name=$(basename "$bin")
  corpus=$(find fuzz -type d -path "*/corpus/$name" | head -1)
  work="$build/work/$name"
  artifacts="$build/artifacts/$name/"
  rm -rf "$work" && mkdir -p "$work" "$artifacts"
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" >"$build/work/$name.log" 2>&1; then
    echo ok >"$build/work/$name.status"
  else
    echo failed >"$build/work/$name.status"
  fi
  rm -rf "$work"
}

# libFuzzer runs on one core: run as many targets side by side as there are
# cores, each for its full time.
for bin in "${bins[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "fuzz: $(basename "$bin") for ${seconds}s"
  run_one "$bin" &
done
wait

failed=0
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  log="$build/work/$name.log"
  if [ "$(cat "$build/work/$name.status" 2>/dev/null)" != ok ]; then
    tail -40 "$log"
    echo "fuzz: $name failed; what it found is in $build/artifacts/$name/" >&2
    failed=1
    continue
  fi
  # The last status line ("#N DONE cov: E ft: F corp: ...") and the final stats.
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  edges=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
  execs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: +([0-9]+)/\1/p' "$log")
  echo "fuzz: $name: ${edges:-?} edges, ${execs:-?} executions (${rate:-?}/s)"
  grep -E '^stat::' "$log" | sed "s/^/fuzz: $name: /"
done
exit "$failed"
