#!/usr/bin/env bash
# Runs the built agent as a user would: help and bad flags on both targets;
# for the Linux agent also declining consent without a terminal, and a start
# with a consent record that writes the start-up log lines and ends with
# status 0 on SIGTERM.
# usage: agent_cli_test.sh <production origin> <dev origins sorted, "、"-joined> <agent> [runner...]
set -uo pipefail
prod=$1
devlist=$2
agent=$3
shift 3
run=("$@" "$agent")
fail=0
check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; fail=1; fi; }

work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
pid=

"${run[@]}" --help >"$work/help.out" 2>"$work/help.err" </dev/null
check "--help exits 0" "[ $? -eq 0 ]"
check "--help lists the three flags" "grep -q -- '-ask-consent' $work/help.err && grep -q -- '-dev' $work/help.err && grep -q -- '-fleet string' $work/help.err"

"${run[@]}" -no-such-flag >/dev/null 2>"$work/bad.err" </dev/null
check "an undefined flag exits 2" "[ $? -eq 2 ]"
check "the error and the usage are printed" "grep -q 'flag provided but not defined: -no-such-flag' $work/bad.err && grep -q 'Usage of' $work/bad.err"

"${run[@]}" -dev=maybe >/dev/null 2>&1 </dev/null
check "a bad boolean exits 2" "[ $? -eq 2 ]"

if [ ${#@} -eq 0 ]; then
  # Linux agent. No consent record and nobody to ask (no terminal): not
  # agreed, nothing written. (The Windows program asks with its dialog
  # instead; the window tests answer that one.)
  export ProgramData="$work/pd-none"
  "$agent" >/dev/null 2>"$work/decline.err" </dev/null
  check "declining exits 0" "[ $? -eq 0 ]"
  check "declining logs its line with the time prefix" "grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2} 使用者不同意隱私權聲明，程式結束$' $work/decline.err"
  check "declining writes no record" "[ ! -e $work/pd-none/fenwaite-vantrel/consent ]"

  # A full start with a consent record, then SIGTERM.
  export ProgramData="$work/pd"
  mkdir -p "$ProgramData/fenwaite-vantrel"
  printf 'statement=2026-09-08\nreport=no\n' >"$ProgramData/fenwaite-vantrel/consent"
  start_and_stop() {  # $1: label, $2...: flags
    local label=$1
    shift
    "$agent" "$@" 2>"$work/$label.err" </dev/null &
    pid=$!
    for _ in $(seq 100); do
      grep -q '自我更新：\|啟動失敗' "$work/$label.err" 2>/dev/null && break
      sleep 0.1
    done
    sleep 0.2
    kill -TERM "$pid"
    wait "$pid"
    local rc=$?
    pid=
    check "$label: exits 0 on SIGTERM" "[ $rc -eq 0 ]"
    check "$label: every log line has the HH:MM:SS prefix" "! grep -Evq '^[0-9]{2}:[0-9]{2}:[0-9]{2} ' $work/$label.err"
    check "$label: started line" "grep -q ' Fenwaite Vantrel 已啟動 → http://127.0.0.1:47821$' $work/$label.err"
    check "$label: no reporting line" "grep -q ' 遙測：使用者未同意回報，本機不連伺服器、不產生識別碼$' $work/$label.err"
    check "$label: self-update line" "grep -q ' 自我更新：' $work/$label.err"
  }
  start_and_stop production
  check "production: mode line" "grep -q ' 正式模式，放行的來源：$prod\$' $work/production.err"
  start_and_stop development -dev
  check "development: mode line lists the origins in byte order" "grep -q ' 開發模式，放行的來源：$devlist\$' $work/development.err"
  check "the consent record is left as it was" "[ \"\$(cat $ProgramData/fenwaite-vantrel/consent)\" = \"\$(printf 'statement=2026-09-08\nreport=no')\" ]"
fi

[ $fail -eq 0 ] && echo "agent command line: all checks passed"
exit $fail
