#!/usr/bin/env bash
# Load comparison of GET /v1/report: the agent's HTTP server against nginx
# serving the identical bytes as a static file and a minimal Node http server.
# Keep-alive wrk runs at 4 and 64 connections, loopback only, a few seconds
# each. Prints requests/s and p99 latency for each, the ratios, and the load
# average of the machine next to them (other work on the machine skews every
# figure). Then opens 1,000 idle keep-alive connections to the agent and
# prints its thread count and resident memory before and with them.
#
#   bench/http/run.sh [build-dir] [seconds]
# NGINX_WORKERS (default 2) sets nginx's worker processes; the agent serves
# on one thread. WRK_THREADS (default 2) sets wrk's threads: on a machine
# with two cores, one wrk thread leaves the servers a core of their own, and
# the p99 figures then show the servers rather than the contention with wrk.
# build-dir is an optimised build with tests on (default build/bench-release,
# configured as Release if it does not exist yet); the helper target
# api_bench_server is built there if missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench-release}
secs=${2:-5}
workers=${NGINX_WORKERS:-2}
wrk_threads=${WRK_THREADS:-2}
for tool in wrk nginx node; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ ! -x "$build/tests/integration/api_bench_server" ]; then
  # An existing tree keeps its own settings.
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target api_bench_server -j2 >/dev/null
fi
helper=$build/tests/integration/api_bench_server

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers may run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Free ports on loopback, chosen by the kernel.
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
p_api=$(port); p_nginx=$(port); p_node=$(port)

mkdir -p "$work/www/v1"
ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)"
"$helper" "$p_api" "$work/www/v1/report" 2>"$work/api.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/www/v1/report" ] && break; sleep 0.1; done

cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx.err warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 30s;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$p_nginx;
    root $work/www;
    location = /v1/report {
      default_type "application/json; charset=utf-8";
      add_header Cache-Control no-store;
      add_header Vary Origin;
      etag off;
    }
  }
}
CONF
mkdir -p "$work/tmp"
"$nginx_bin" -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.start" &
pids+=($!)
node "$root/bench/http/node_server.js" "$p_node" "$work/www/v1/report" &
pids+=($!)

wait_port() {
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/v1/report" && return 0
    sleep 0.1
  done
  echo "server on port $1 did not come up" >&2
  cat "$work"/*.log "$work"/nginx.* 2>/dev/null >&2
  exit 1
}
wait_port "$p_api"; wait_port "$p_nginx"; wait_port "$p_node"

size=$(stat -c %s "$work/www/v1/report")
echo "report body: $size bytes; $secs s per run; $(nproc) cores; nginx with $workers worker(s); wrk with $wrk_threads thread(s)"
cmp <(curl -s "http://127.0.0.1:$p_nginx/v1/report") "$work/www/v1/report" >/dev/null

# Prints "requests/s p99-in-ms".
run_wrk() {
  local out rps p99
  out=$(wrk -t"$wrk_threads" -c"$2" -d"${secs}s" --latency "http://127.0.0.1:$1/v1/report")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' <<<"$out")
  echo "$rps $p99"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
printf '%-6s %-8s %12s %10s   %s\n' conns server 'req/s' 'p99 ms' 'load average (1, 5, 15 min)'
for c in 4 64; do
  read -r a_rps a_p99 < <(run_wrk "$p_api" "$c")
  a_load=$(load)
  read -r g_rps g_p99 < <(run_wrk "$p_nginx" "$c")
  g_load=$(load)
  read -r n_rps n_p99 < <(run_wrk "$p_node" "$c")
  n_load=$(load)
  printf '%-6s %-8s %12.0f %10.3f   %s\n' "$c" agent "$a_rps" "$a_p99" "$a_load" \
    "$c" nginx "$g_rps" "$g_p99" "$g_load" "$c" node "$n_rps" "$n_p99" "$n_load"
  awk -v a="$a_rps" -v g="$g_rps" -v n="$n_rps" -v p="$a_p99" -v c="$c" \
    'BEGIN { printf "%-6s ratio agent/nginx %.2f (goal >= 0.7), agent/node %.2f (goal >= 1.5), agent p99 %.2f ms (goal <= 2 at 64)\n", c, a/g, a/n, p }'
done

# Threads and resident memory of the agent at rest and with 1,000 idle
# keep-alive connections open (each has had one answer).
api_pid=${pids[0]}
usage() { awk '/^Threads:/ {t=$2} /^VmRSS:/ {r=$2} END {print t, r}' "/proc/$api_pid/status"; }
read -r t0 r0 < <(usage)
python3 - "$p_api" "$work/held" <<'PY' &
import os, resource, socket, sys, time
port, flag = int(sys.argv[1]), sys.argv[2]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
req = b"GET /v1/report HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port
conns = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(req)
    conns.append(s)
for s in conns:
    got = b""
    while b"\r\n\r\n" not in got:
        got += s.recv(65536)
open(flag, "w").close()
time.sleep(30)
PY
holder=$!
pids+=($holder)
for _ in $(seq 300); do [ -e "$work/held" ] && break; sleep 0.1; done
[ -e "$work/held" ] || { echo "the 1,000 connections did not come up" >&2; exit 1; }
sleep 0.5
read -r t1 r1 < <(usage)
open_conns=$(ss -Htn state established "( sport = :$p_api )" | wc -l)
kill "$holder" 2>/dev/null || true
printf 'agent at rest: %s threads, %s kB resident\n' "$t0" "$r0"
printf 'agent with %s connections open: %s threads, %s kB resident (+%s kB; goal: same threads, < 8192 kB more)   load %s\n' \
  "$open_conns" "$t1" "$r1" "$((r1 - r0))" "$(load)"
