#!/usr/bin/env bash
# HTTP server engine against nginx, side by side in one run, on the same CPUs:
#   - HTTP/1.1 keep-alive, wrk 64 connections
#   - HTTP/2 over TLS, h2load 16 connections x 32 streams
#   - 10,000 idle keep-alive connections: resident memory per connection
# Both servers answer every request with the same 100-byte JSON body. Everything is
# started here on 127.0.0.1 and stopped on exit.
#
# Usage: bench/httpd_bench.sh [build-dir] [seconds]   (build-dir default build/bench, Release)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
SECS=${2:-5}
SERVER_CPUS=${SERVER_CPUS:-0-3}
CLIENT_CPUS=${CLIENT_CPUS:-4-7}
IDLE=${IDLE:-10000}
ROUNDS=${ROUNDS:-3}

if [ ! -x "$BUILD/bench/httpd_bench_server" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j 4 --target httpd_bench_server >/dev/null
fi
ulimit -n "$(ulimit -Hn)"

. "$ROOT/bench/bench_lib.sh"
bench_start httpd_bench

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
  -keyout "$TMP/key.pem" -out "$TMP/cert.pem" 2>/dev/null

# --- our server (kept alive by a pipe on its standard input)
mkfifo "$TMP/ours.in"
taskset -c "$SERVER_CPUS" "$BUILD/bench/httpd_bench_server" "$TMP/cert.pem" "$TMP/key.pem" \
  <"$TMP/ours.in" >"$TMP/ours.out" 2>&1 &
OURS=$!
PIDS+=($OURS)
exec 7>"$TMP/ours.in"
for _ in $(seq 50); do grep -q https= "$TMP/ours.out" && break; sleep 0.1; done
OURS_HTTP=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' "$TMP/ours.out")
OURS_HTTPS=$(sed -n 's/.*https=\([0-9]*\).*/\1/p' "$TMP/ours.out")

# --- nginx with its own configuration, never the system one
NGX_HTTP=$(free_port)
NGX_HTTPS=$(free_port)
BODY='{"data":{"hero":{"id":"1000","name":"Luke Skywalker","friends":["Han","Leia","C-3PO","R2"]},"ok":1}}'
NCPU=$(taskset -c "$SERVER_CPUS" nproc)
mkdir -p "$TMP/nginx/logs"
cat >"$TMP/nginx/nginx.conf" <<NGX
worker_processes $NCPU;
daemon off;
pid $TMP/nginx/nginx.pid;
error_log $TMP/nginx/logs/error.log warn;
worker_rlimit_nofile 30000;
events { worker_connections 20000; }
http {
  access_log off;
  client_body_temp_path $TMP/nginx/body;
  proxy_temp_path $TMP/nginx/proxy;
  fastcgi_temp_path $TMP/nginx/fastcgi;
  uwsgi_temp_path $TMP/nginx/uwsgi;
  scgi_temp_path $TMP/nginx/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 600s;
  http2_max_requests 100000000;
  http2_max_concurrent_streams 256;
  server {
    listen 127.0.0.1:$NGX_HTTP;
    listen 127.0.0.1:$NGX_HTTPS ssl http2;
    ssl_certificate $TMP/cert.pem;
    ssl_certificate_key $TMP/key.pem;
    location / { default_type application/json; return 200 '$BODY'; }
  }
}
NGX
taskset -c "$SERVER_CPUS" nginx -p "$TMP/nginx" -c "$TMP/nginx/nginx.conf" 2>"$TMP/nginx/stderr" &
NGINX=$!
PIDS+=($NGINX)
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$NGX_HTTP/" && break; sleep 0.1; done

check() { curl -sk "$1" | head -c 100 | wc -c; }
[ "$(check "http://127.0.0.1:$OURS_HTTP/")" = 100 ] || { echo "our server does not answer"; exit 1; }
[ "$(check "http://127.0.0.1:$NGX_HTTP/")" = 100 ] || { echo "nginx does not answer"; cat "$TMP/nginx/stderr"; exit 1; }

wrk_rps() { taskset -c "$CLIENT_CPUS" wrk -t4 -c64 -d"${SECS}s" "$1" | awk '/Requests\/sec/ {print $2}'; }
h2_rps() {
  taskset -c "$CLIENT_CPUS" h2load -t4 -c16 -m32 -D "$SECS" --warm-up-time=1 "$1" 2>&1 |
    awk '/^finished in/ {gsub(",","",$4); print $4}'
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

median() { python3 -c "import statistics,sys; print('%.0f' % statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }

echo "server CPUs $SERVER_CPUS, client CPUs $CLIENT_CPUS, ${SECS}s per run, $ROUNDS interleaved rounds (medians)"
taskset -c "$CLIENT_CPUS" wrk -t2 -c16 -d1s "http://127.0.0.1:$OURS_HTTP/" >/dev/null  # warm-up
O1=(); N1=(); O2=(); N2=()
for _ in $(seq "$ROUNDS"); do
  O1+=("$(wrk_rps "http://127.0.0.1:$OURS_HTTP/")")
  N1+=("$(wrk_rps "http://127.0.0.1:$NGX_HTTP/")")
  O2+=("$(h2_rps "https://127.0.0.1:$OURS_HTTPS/")")
  N2+=("$(h2_rps "https://127.0.0.1:$NGX_HTTPS/")")
done
o1=$(median "${O1[@]}"); n1=$(median "${N1[@]}"); o2=$(median "${O2[@]}"); n2=$(median "${N2[@]}")
# Each round measures both servers back to back, so the ratio within a round is the least
# disturbed by other load on the machine; their median is the figure to quote.
paired() {  # ours... -- nginx...
  python3 - "$@" <<'PYEOF'
import statistics, sys
a = sys.argv[1:]
k = a.index("--")
ours, ngx = [float(x) for x in a[:k]], [float(x) for x in a[k + 1:]]
r = [o / n for o, n in zip(ours, ngx)]
print("%.2f (rounds %s)" % (statistics.median(r), " ".join("%.2f" % x for x in r)))
PYEOF
}
echo "HTTP/1.1 wrk -c64:   ours $o1 req/s, nginx $n1 req/s (medians); paired ratio $(paired "${O1[@]}" -- "${N1[@]}") (target >= 0.7)"
echo "HTTP/2 h2load 16x32: ours $o2 req/s, nginx $n2 req/s (medians); paired ratio $(paired "${O2[@]}" -- "${N2[@]}") (target >= 0.5)"

rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
tree_rss_kb() {  # nginx: master and workers
  local total=0
  for p in $1 $(pgrep -P "$1" || true); do total=$((total + $(rss_kb "$p"))); done
  echo $total
}
idle_test() {  # name port rss-function pid
  local before after
  before=$($3 "$4")
  mkfifo "$TMP/idle.$1.in"
  python3 "$ROOT/bench/idle_conns.py" "$2" "$IDLE" <"$TMP/idle.$1.in" >"$TMP/idle.$1.out" &
  local client=$!
  PIDS+=($client)
  exec 8>"$TMP/idle.$1.in"
  for _ in $(seq 600); do grep -q held "$TMP/idle.$1.out" && break; sleep 0.1; done
  sleep 1
  after=$($3 "$4")
  echo "idle $1: $(cat "$TMP/idle.$1.out"), RSS before ${before} KiB, after ${after} KiB," \
    "$(( (after - before) * 1024 / IDLE )) bytes per connection"
  exec 8>&-
  wait "$client" 2>/dev/null || true
}
idle_test ours "$OURS_HTTP" rss_kb "$OURS"
idle_test nginx "$NGX_HTTP" tree_rss_kb "$NGINX"
exec 7>&-
