#!/usr/bin/env bash
# Pass-through and WebSocket tunnels under load, side by side in one run. An nginx origin serves
# static files; nginx proxy_pass and vorund stand in front of it. Reports:
#   1. GET of a 16 KiB static file, wrk with 64 keep-alive connections: requests per second of
#      each and vorund / nginx (target >= 0.8);
#   2. a 100 MB download with curl: throughput of each and vorund / nginx (target >= 0.8), and
#      vorund's peak resident memory growth during it (target < 8 MiB);
#   3. WebSocket echo round trips through 1,000 open tunnels (tests/node: the ws package on both
#      ends): round trips per second through vorund and directly, and vorund's resident memory
#      per open tunnel (target < 32 KiB).
# Everything is started here on 127.0.0.1 and stopped on exit.
#
# Usage: bench/passthrough_bench.sh [build-dir] [seconds]   (build-dir default build/bench, Release)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
SECS=${2:-5}
ORIGIN_CPUS=${ORIGIN_CPUS:-0-1}
PROXY_CPUS=${PROXY_CPUS:-2-5}
CLIENT_CPUS=${CLIENT_CPUS:-6-9}
CONNS=${CONNS:-64}
TUNNELS=${TUNNELS:-1000}

if [ ! -x "$BUILD/vorund" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j 4 --target vorund >/dev/null
fi
if [ ! -d "$ROOT/tests/node/node_modules/ws" ]; then
  echo "tests/node/node_modules is missing: run scripts/setup" >&2
  exit 1
fi
ulimit -n "$(ulimit -Hn)"

. "$ROOT/bench/bench_lib.sh"
bench_start passthrough_bench

rss() { awk '/VmRSS/{print $2}' "/proc/$1/status"; }
peak() { awk '/VmHWM/{print $2}' "/proc/$1/status"; }

# nginx's workers (another user) read the files.
mkdir -p "$TMP/www"
head -c 16384 /dev/urandom >"$TMP/www/static16k.bin"
head -c 100000000 /dev/urandom >"$TMP/www/download100m.bin"
chmod 755 "$TMP" "$TMP/www"
chmod 644 "$TMP/www/"*

ORIGIN=$(free_port)
NGX_PROXY=$(free_port)

start_nginx origin "$ORIGIN_CPUS" "server { listen 127.0.0.1:$ORIGIN; root $TMP/www;
    location / { default_type application/octet-stream; } }"
start_nginx proxy "$PROXY_CPUS" "upstream origin { server 127.0.0.1:$ORIGIN; keepalive 128; }
  server { listen 127.0.0.1:$NGX_PROXY;
    location / { proxy_pass http://origin; proxy_http_version 1.1;
                 proxy_set_header Connection \"\"; } }"

# The WebSocket echo origin (Node's ws) for round 3.
# It ends when the script's end closes its standard input.
WS_ORIGIN_PORT=$(free_port)
mkfifo "$TMP/ws_origin.in"
taskset -c "$ORIGIN_CPUS" node "$ROOT/tests/node/passthrough_origin.js" "$WS_ORIGIN_PORT" \
  <"$TMP/ws_origin.in" >"$TMP/ws_origin.out" &
PIDS+=($!)
exec 9>"$TMP/ws_origin.in"

# vorund: one origin for the files, one for the WebSocket echo, on two front ends.
VORUND_WS=$(free_port)
cat >"$TMP/vorund.json" <<JSON
{"logging": {"level": "error"}, "reporting": {"disabled": true},
 "origins": [{"name": "files", "http": {"url": "http://127.0.0.1:$ORIGIN/graphql", "maxIdleConnections": 128}},
             {"name": "ws", "http": {"url": "http://127.0.0.1:$WS_ORIGIN_PORT/graphql"}}],
 "frontends": [{"host": "127.0.0.1", "originName": "files"},
               {"host": "127.0.0.1", "port": $VORUND_WS, "originName": "ws"}]}
JSON
mkfifo "$TMP/report"
taskset -c "$PROXY_CPUS" "$BUILD/vorund" -config "$TMP/vorund.json" -listening-reporter-fd 3 \
  3>"$TMP/report" 2>"$TMP/vorund.err" </dev/null &
VORUND=$!
PIDS+=($VORUND)
VORUND_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/report")

for port in $ORIGIN $NGX_PROXY $VORUND_PORT; do
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/static16k.bin" && break; sleep 0.1; done
done
for _ in $(seq 50); do grep -q port "$TMP/ws_origin.out" && break; sleep 0.1; done

wrk_rps() { # url; fails on any answer that is not 2xx
  local out
  out=$(taskset -c "$CLIENT_CPUS" wrk -t4 -c"$CONNS" -d"${SECS}s" "$1")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $1" >&2; exit 1; fi
  awk '/Requests\/sec/{print $2}' <<<"$out"
}
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{a/b:.2f}' if b else 'n/a')" "$1" "$2"; }

echo "1. GET 16 KiB static file, $CONNS connections, ${SECS}s"
echo "   round  direct(rps)  nginx(rps)  vorund(rps)  vorund/nginx"
for round in 1 2 3; do
  d=$(wrk_rps "http://127.0.0.1:$ORIGIN/static16k.bin")
  n=$(wrk_rps "http://127.0.0.1:$NGX_PROXY/static16k.bin")
  v=$(wrk_rps "http://127.0.0.1:$VORUND_PORT/static16k.bin")
  echo "   $round      $d  $n  $v  $(ratio "$v" "$n")"
done

echo "2. 100 MB download (curl), best of 3"
speed() { # url
  local best=0 s
  for _ in 1 2 3; do
    s=$(taskset -c "$CLIENT_CPUS" curl -sf --noproxy '*' -o /dev/null -w '%{speed_download}' "$1")
    best=$(python3 -c "print(max(float('$best'), float('$s')))")
  done
  echo "$best"
}
n=$(speed "http://127.0.0.1:$NGX_PROXY/download100m.bin")
r0=$(rss "$VORUND")
echo 5 >"/proc/$VORUND/clear_refs"  # resets the peak to the current resident size
v=$(speed "http://127.0.0.1:$VORUND_PORT/download100m.bin")
p1=$(peak "$VORUND")
echo "   nginx $(python3 -c "print(f'{$n/1e6:.0f}')") MB/s  vorund $(python3 -c "print(f'{$v/1e6:.0f}')") MB/s  vorund/nginx $(ratio "$v" "$n")  vorund peak RSS growth $((p1 - r0)) KiB"

echo "3. WebSocket echo through $TUNNELS open tunnels, ${SECS}s"
r0=$(rss "$VORUND")
mkfifo "$TMP/many.in"
taskset -c "$CLIENT_CPUS" node "$ROOT/tests/node/ws_client.js" many "ws://127.0.0.1:$VORUND_WS/echo" "$TUNNELS" \
  <"$TMP/many.in" >"$TMP/many.out" &
MANY=$!
PIDS+=($MANY)
exec 8>"$TMP/many.in"
for _ in $(seq 300); do grep -q open "$TMP/many.out" && break; sleep 0.1; done
r1=$(rss "$VORUND")
exec 8>&-
wait "$MANY" || true
direct=$(taskset -c "$CLIENT_CPUS" node "$ROOT/tests/node/ws_client.js" bench "ws://127.0.0.1:$WS_ORIGIN_PORT/echo" "$TUNNELS" "$SECS")
through=$(taskset -c "$CLIENT_CPUS" node "$ROOT/tests/node/ws_client.js" bench "ws://127.0.0.1:$VORUND_WS/echo" "$TUNNELS" "$SECS")
dps=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["perSecond"])' "$direct")
vps=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["perSecond"])' "$through")
echo "   $(cat "$TMP/many.out" | head -1)"
echo "   direct $dps round trips/s  through vorund $vps round trips/s  vorund/direct $(ratio "$vps" "$dps")"
echo "   vorund RSS $r0 -> $r1 KiB with $TUNNELS tunnels open: $(( (r1 - r0) / TUNNELS )) KiB per tunnel"
