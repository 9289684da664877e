#!/usr/bin/env bash
# The README's run command works: scripts/run.sh comes up, prints the page's
# URL, the page renders the sample machine (its screenshot says "shown"), and
# Ctrl+C ends the agent and the development server it started.
# usage: run_demo.sh [--windows]  (with --windows: FenwaiteVantrel.exe under
# wine on a virtual display, whose window screenshot must be saved too)
set -euo pipefail
mode=${1:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
log=$(mktemp)
shot=build/demo/system-info.png
rm -f "$shot" build/demo/agent-window.png
answers() { node -e "require('net').connect($1,'127.0.0.1').on('connect',()=>process.exit(0)).on('error',()=>process.exit(1))"; }

set -m # the run gets a process group of its own, as in a terminal
DISPLAY= flock /tmp/fv-47821.lock bash scripts/run.sh $mode >"$log" 2>&1 </dev/null &
group=$!
set +m
fail() {
  echo "run_demo: $*" >&2
  sed 's/^/  | /' "$log" >&2
  kill -TERM -- -"$group" 2>/dev/null || true
  exit 1
}
for _ in $(seq 1800); do
  grep -q '^run: running; Ctrl+C' "$log" && break
  kill -0 "$group" 2>/dev/null || fail "run.sh ended early"
  sleep 0.2
done
grep -q '^run: running; Ctrl+C' "$log" || fail "run.sh did not come up"
grep -qF "the shop's test page (sample data):  http://127.0.0.1:9000/tools/system-info?sample=1" "$log" ||
  fail "no page URL printed"
grep -q '範例資料 SAMPLE DATA' "$log" || fail "the log does not label the sample data"
grep -q 'screenshot of the page (state: shown)' "$log" || fail "the page did not show the report"
[ -s "$shot" ] || fail "no screenshot in $shot"
if [ "$mode" = --windows ]; then
  [ -s build/demo/agent-window.png ] || fail "no screenshot of the agent's window"
fi

kill -INT -- -"$group" # Ctrl+C
# Every process of the run's group must be gone (the lock holder ends first,
# while run.sh may still be stopping wine).
for _ in $(seq 300); do kill -0 -- -"$group" 2>/dev/null || break; sleep 0.1; done
kill -0 -- -"$group" 2>/dev/null && fail "run.sh still runs 30 s after Ctrl+C"
for port in 47821 9000; do answers $port && fail "port $port still answers after Ctrl+C"; done
grep -q '^run: stopped' "$log" || fail "run.sh did not clean up"
rm -f "$log"
echo "run_demo${mode:+ $mode}: ok (page shown, screenshot $shot, everything stopped on Ctrl+C)"
