#!/usr/bin/env bash
# Shows the product: builds what it needs, starts the development server with
# the shop's test page on http://127.0.0.1:9000, and starts the agent in
# development mode against it, fed the bundled SAMPLE machine
# (tests/fixtures/sample-machine: recorded PowerShell documents, a drive and
# display replay folder, a sensor fixture) instead of this computer's hardware.
# A consent record in a temporary ProgramData answers the first-start question.
# Prints the page's URL; without a display it saves a screenshot of the page
# (and, with --windows, of the agent's window) under build/demo/.
#
#   bash scripts/run.sh             the Linux agent (headless)
#   bash scripts/run.sh --windows   the real FenwaiteVantrel.exe under wine
#                                   (on this display, or a virtual one)
# Ctrl+C ends everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

windows=0
for a in "$@"; do
  case "$a" in
    --windows) windows=1 ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run: unknown option $a (only --windows)" >&2; exit 2 ;;
  esac
done

port=9000
page="http://127.0.0.1:$port/tools/system-info?sample=1"
sample="$root/tests/fixtures/sample-machine"
demo="$root/build/demo"
say() { printf 'run: %s\n' "$*"; }

bash scripts/setup.sh >/dev/null
export CCACHE_BASEDIR="$root"
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
if [ $windows -eq 1 ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$(nproc)" --target FenwaiteVantrel fake_powershell
else
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j"$(nproc)" --target fenwaite-agent fake_powershell
fi

mkdir -p "$demo"
work=$(mktemp -d)
pids=()
xvfb=
cleanup() {
  trap - INT TERM EXIT
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
  say "stopped"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # $1: what, $2: seconds, $3...: command that succeeds when ready
  local what=$1 secs=$2
  shift 2
  for _ in $(seq $((secs * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "run: $what did not come up" >&2
  return 1
}
answers() { node -e "require('net').connect($1,'127.0.0.1').on('connect',()=>process.exit(0)).on('error',()=>process.exit(1))"; }

if answers $port; then
  echo "run: port $port is taken; stop whatever listens there first" >&2
  exit 1
fi
if answers 47821; then
  echo "run: port 47821 is taken (another agent runs?); stop it first" >&2
  exit 1
fi

node devserver/server.mjs --port "$port" --pings-file "$demo/pings.jsonl" >"$demo/devserver.log" 2>&1 &
pids+=($!)
wait_for "the development server" 10 answers $port
say "development server: http://127.0.0.1:$port (log: build/demo/devserver.log, pings: build/demo/pings.jsonl)"

say "範例資料 SAMPLE DATA: the agent reads the bundled sample machine in tests/fixtures/sample-machine,"
if [ $windows -eq 0 ]; then
  say "  not this computer (slow.json/fast.json via a stand-in powershell.exe, replay/ for drives and"
  say "  displays, sensors.json for the sensor engine)"
else
  say "  not this computer: slow.json/fast.json via a stand-in powershell.exe on wine's PATH (under wine"
  say "  disk health and monitors come from wine's own devices and the sensor engine does not run)"
fi
export FV_FAKE_PS=inventory
agentlog="$demo/agent.log"

if [ $windows -eq 0 ]; then
  mkdir -p "$work/bin" "$work/ProgramData/fenwaite-vantrel"
  cp build/linux/tests/inventory/fake_powershell "$work/bin/powershell.exe"
  printf 'statement=2026-09-08\nreport=yes\n' >"$work/ProgramData/fenwaite-vantrel/consent"
  PATH="$work/bin:$PATH" ProgramData="$work/ProgramData" LOCALAPPDATA="$work/LocalAppData" \
    FV_FAKE_PS_SLOW="$sample/slow.json" FV_FAKE_PS_FAST="$sample/fast.json" \
    FV_DEVICE_REPLAY="$sample/replay" FV_SENSOR_FIXTURE="$sample/sensors.json" \
    build/linux/src/app/fenwaite-agent -dev -fleet "http://127.0.0.1:$port" \
    > >(sed -u 's/^/agent: /' | tee "$agentlog") 2>&1 &
  pids+=($!)
else
  # shellcheck source=wine_env.sh
  source scripts/wine_env.sh build/demo
  if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$n"
    wait_for "the virtual display" 10 test -e "/tmp/.X11-unix/X$n"
    say "virtual display $DISPLAY (screenshots go to build/demo/)"
  fi
  winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
  mkdir -p "$work/bin"
  cp build/windows/tests/inventory/fake_powershell.exe "$work/bin/powershell.exe"
  # The consent record in the demo prefix's ProgramData.
  mkdir -p "$WINEPREFIX/drive_c/ProgramData/fenwaite-vantrel"
  printf 'statement=2026-09-08\nreport=yes\n' >"$WINEPREFIX/drive_c/ProgramData/fenwaite-vantrel/consent"
  WINEPATH="$(winpath "$work/bin")" \
    FV_FAKE_PS_SLOW="$(winpath "$sample/slow.json")" FV_FAKE_PS_FAST="$(winpath "$sample/fast.json")" \
    "$WINE" build/windows/src/app/FenwaiteVantrel.exe -dev -fleet "http://127.0.0.1:$port" \
    > >(sed -u 's/^/agent: /' | tee "$agentlog") 2>&1 &
  pids+=($!)
fi

wait_for "the agent" 60 answers 47821
say "agent: http://127.0.0.1:47821/v1/report (log: build/demo/agent.log)"
say ""
say "the shop's test page (sample data):  $page"
say "  (the agent's own page link names the development host dev.fenwaite.lan:9000; map that name"
say "  to 127.0.0.1 in /etc/hosts to follow it)"
say ""

if [ $windows -eq 1 ] && [ -n "$xvfb" ]; then
  sleep 3
  /usr/bin/import -window root "$demo/agent-window.png" && say "screenshot of the agent's window: build/demo/agent-window.png"
fi
if [ -z "${DISPLAY:-}" ] || [ -n "$xvfb" ]; then
  shown=$(node scripts/demo/screenshot.mjs "$page" "$demo/system-info.png" 120 || true)
  say "screenshot of the page (state: ${shown:-none}): build/demo/system-info.png"
fi
say "running; Ctrl+C stops the agent and the development server"
wait "${pids[@]}"
