#!/usr/bin/env bash
# Runs the cross-built test suites under wine. wineserver is started before
# ctest with its output sent away, so that its background services neither
# hold ctest's pipes nor make every test wait for them.
set -euo pipefail
build=${1:-build/windows}
shift || true
source "$(dirname "$0")/wine_env.sh" "$build"

# A free X display number, so that several runs can share the machine.
n=97
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" >/dev/null 2>&1 || true
}
trap cleanup EXIT

/usr/lib/wine/wineserver -p 300 </dev/null >/dev/null 2>&1
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
# Suites run side by side; the ones that share the agent's port or the screen
# hold the ctest resource lock agent_port and run one at a time.
ctest --test-dir "$build" --output-on-failure -j"${FV_WINE_JOBS:-$(nproc)}" "$@"
