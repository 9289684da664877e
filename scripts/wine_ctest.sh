#!/usr/bin/env bash
# Runs the cross-built test suites under wine. wineserver is started before
# ctest with its output sent away, so that its background services neither
# hold ctest's pipes nor make every test wait for them.
set -euo pipefail
build=${1:-build/windows}
shift || true
source "$(dirname "$0")/wine_env.sh" "$build"

display=:97
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" >/dev/null 2>&1 || true
}
trap cleanup EXIT

/usr/lib/wine/wineserver -p 300 </dev/null >/dev/null 2>&1
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure "$@"
