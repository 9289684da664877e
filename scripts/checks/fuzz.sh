#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded
# time from its seed corpus (fuzz/<subsystem>/corpus/<target>/ when present).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${FV_FUZZ_SECONDS:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
found=0
while IFS= read -r bin; do
  found=1
  name=$(basename "$bin")
  corpus=$(find fuzz -type d -path "*/corpus/$name" | head -1)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$work" >"$work.log" 2>&1 || { tail -40 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done < <(find build/fuzz -type f -name '*_fuzz' -perm -u+x | sort)
[ $found -eq 1 ] || echo "fuzz: no targets built"
