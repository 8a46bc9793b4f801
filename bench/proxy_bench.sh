#!/usr/bin/env bash
# The whole proxy under load, side by side in one run: a fast origin (nginx answering a fixed
# GraphQL JSON body to every POST) reached (a) directly, (b) through nginx proxy_pass, (c)
# through vorund. wrk with 64 keep-alive connections posts a 1.3 KB query; the script reports
# requests per second and p50/p99 latency of each, and the ratios that matter:
#   vorund / nginx proxy_pass throughput (target >= 0.5) and vorund p99 - direct p99 (<= 1 ms),
# with vorund's CPU time per request, and the floor (forward_floor_server: the same HTTP server
# and outbound transport forwarding bodies unchanged, without any GraphQL work) against nginx.
# Everything is started here on 127.0.0.1 and stopped on exit.
#
# Usage: bench/proxy_bench.sh [build-dir] [seconds]   (build-dir default build/bench, Release)
#   PROFILE=1 also records a perf profile of vorund during one more run and prints its top
#     (PERF_EVENT, PERF_CALLGRAPH=dwarf and PERF_KEEP=file choose the event, the call graphs and
#     where to keep the data; STAGES=1 with dwarf call graphs splits its CPU per request into
#     the stages of bench/stage_profile.py); SYSCOUNT=1 counts vorund's system calls and context switches
#     during one more run; VORUND_PRELOAD is preloaded into vorund (allocator comparisons);
#     IDLE=N finally holds N keep-alive connections that have each sent the query once and
#     reports vorund's resident memory per connection; H2=0 skips the HTTP/2 rounds (h2load,
#     16 connections x 32 streams, over TLS against nginx's http2 proxy_pass); SCALING=1 also
#     compares vorund with one worker on one CPU against its run on all of PROXY_CPUS;
#     REPORTING=1 also compares vorund with usage reporting on (to a stand-in reporting service
#     on ORIGIN_CPUS answering 200, reports finalized every second) against the run with it off,
#     the two run one after the other in each round, in alternating order (target: at least 0.95).
#   CACHE=1 also measures the cache-hit path: the origin's answer carries a cache hint, and
#     vorund (default in-memory store) is set against nginx proxy_cache keyed on the request body
#     (target >= 1.0x its requests per second, p99 within 0.2 ms of it); then vorund with a
#     memcached store (against the in-memory figure), and the same query sent as a persisted
#     hash alone against it sent as text (both answered from the cache).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
SECS=${2:-5}
ORIGIN_CPUS=${ORIGIN_CPUS:-0-1}
PROXY_CPUS=${PROXY_CPUS:-2-5}
CLIENT_CPUS=${CLIENT_CPUS:-6-9}
CONNS=${CONNS:-64}
ROUNDS=${ROUNDS:-3}

if [ ! -x "$BUILD/vorund" ] || [ ! -x "$BUILD/bench/forward_floor_server" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORUND_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j 4 --target vorund forward_floor_server >/dev/null
fi
ulimit -n "$(ulimit -Hn)"

. "$ROOT/bench/bench_lib.sh"
bench_start proxy_bench

ORIGIN=$(free_port)
NGX_PROXY=$(free_port)
NGX_H2=$(free_port)
VORUND_H2=$(free_port)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
  -keyout "$TMP/key.pem" -out "$TMP/cert.pem" 2>/dev/null
BODY='{"data":{"hero":{"id":"1000","name":"Luke Skywalker","friends":[{"name":"Han Solo"},{"name":"Leia Organa"},{"name":"C-3PO"},{"name":"R2-D2"}],"appearsIn":["NEWHOPE","EMPIRE","JEDI"]}}}'

start_nginx origin "$ORIGIN_CPUS" "server { listen 127.0.0.1:$ORIGIN;
    location / { default_type application/json; return 200 '$BODY'; } }"
start_nginx proxy "$PROXY_CPUS" "upstream origin { server 127.0.0.1:$ORIGIN; keepalive 128; }
  http2_max_concurrent_streams 256;
  server { listen 127.0.0.1:$NGX_PROXY;
    listen 127.0.0.1:$NGX_H2 ssl http2;
    ssl_certificate $TMP/cert.pem;
    ssl_certificate_key $TMP/key.pem;
    location / { proxy_pass http://origin; proxy_http_version 1.1;
                 proxy_set_header Connection \"\"; } }"

# vorund in front of the same origin; its port from the listening report. Like the nginx
# upstream it keeps enough idle origin connections for every client connection.
cat >"$TMP/vorund.json" <<JSON
{"logging": {"level": "error"}, "reporting": {"disabled": true},
 "origins": [{"http": {"url": "http://127.0.0.1:$ORIGIN/graphql", "maxIdleConnections": 128}}],
 "frontends": [{"host": "127.0.0.1"},
               {"host": "127.0.0.1", "port": $VORUND_H2,
                "tls": {"certificateFile": "$TMP/cert.pem", "keyFile": "$TMP/key.pem"}}]}
JSON
mkfifo "$TMP/report"
${VORUND_PRELOAD:+env LD_PRELOAD=$VORUND_PRELOAD} taskset -c "$PROXY_CPUS" "$BUILD/vorund" -config "$TMP/vorund.json" -listening-reporter-fd 3 \
  3>"$TMP/report" 2>"$TMP/vorund.err" </dev/null &
VORUND=$!
PIDS+=($VORUND)
VORUND_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/report")

# The floor: vorund's own HTTP server and outbound transport forwarding each body unchanged,
# with none of the GraphQL work. It ends when the script's end closes its standard input.
mkfifo "$TMP/floor.in"
taskset -c "$PROXY_CPUS" "$BUILD/bench/forward_floor_server" "http://127.0.0.1:$ORIGIN/graphql" \
  <"$TMP/floor.in" >"$TMP/floor.out" &
PIDS+=($!)
exec 7>"$TMP/floor.in"
for _ in $(seq 50); do grep -q '^port=' "$TMP/floor.out" && break; sleep 0.1; done
FLOOR_PORT=$(sed -n 's/^port=//p' "$TMP/floor.out")

for port in $ORIGIN $NGX_PROXY; do
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
done

# A 1.3 KB query (what a client sends, not what the proxy forwards).
python3 - "$TMP/post.lua" <<'PY'
import json, sys
fields = " ".join(f"f{i}: name" for i in range(120))
query = "query HeroQuery($episode: Episode) { hero(episode: $episode) { id name friends { " \
        + fields + " } appearsIn } }"
body = json.dumps({"query": query, "variables": {"episode": "JEDI"}, "operationName": "HeroQuery"})
assert 1200 <= len(body) <= 1400, len(body)
with open(sys.argv[1], "w") as f:
    f.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n')
    f.write("wrk.body = " + json.dumps(body) + "\n")
with open(sys.argv[1] + ".body", "w") as f:
    f.write(body)
PY
curl -s --noproxy '*' -H 'Content-Type: application/json' --data-binary \
  "$(sed -n 's/^wrk.body = //p' "$TMP/post.lua" | python3 -c 'import json,sys; print(json.loads(sys.stdin.read()))')" \
  "http://127.0.0.1:$VORUND_PORT/graphql" | head -c 200; echo

run() { # url [wrk script] -> "rps p50_ms p99_ms non2xx"
  taskset -c "$CLIENT_CPUS" wrk -t4 -c"$CONNS" -d"${SECS}s" --latency -s "${2:-$TMP/post.lua}" "$1" |
    python3 -c '
import re, sys
t = sys.stdin.read()
def ms(label):
    m = re.search(r"^\s*" + label + r"%\s+([\d.]+)(us|ms|s)\b", t, re.M)
    v, u = float(m.group(1)), m.group(2)
    return v / 1000 if u == "us" else v * 1000 if u == "s" else v
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", t).group(1))
p50, p99 = ms(r"50"), ms(r"99")
errs = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
print(f"{rps:.0f} {p50:.3f} {p99:.3f} {errs.group(1) if errs else 0}")'
}

echo "round  direct(rps p50 p99)  nginx(rps p50 p99)  vorund(rps p50 p99)  vorund/nginx  p99 added(ms)  vorund CPU/request(us)  floor(rps)  floor/nginx  floor CPU/request(us)"
for r in $(seq "$ROUNDS"); do
  read -r d_rps d_p50 d_p99 d_err <<<"$(run "http://127.0.0.1:$ORIGIN/graphql")"
  read -r n_rps n_p50 n_p99 n_err <<<"$(run "http://127.0.0.1:$NGX_PROXY/graphql")"
  t0=$(awk '{print $14+$15}' "/proc/$VORUND/stat")
  read -r v_rps v_p50 v_p99 v_err <<<"$(run "http://127.0.0.1:$VORUND_PORT/graphql")"
  t1=$(awk '{print $14+$15}' "/proc/$VORUND/stat")
  v_cpu=$(python3 -c "print(f'{($t1-$t0)/$(getconf CLK_TCK)/($v_rps*$SECS)*1e6:.0f}')")
  FLOOR_PID=$(pgrep -f forward_floor_server | head -1)
  f0=$(awk '{print $14+$15}' "/proc/$FLOOR_PID/stat")
  read -r f_rps _ <<<"$(run "http://127.0.0.1:$FLOOR_PORT/graphql")"
  f1=$(awk '{print $14+$15}' "/proc/$FLOOR_PID/stat")
  f_cpu=$(python3 -c "print(f'{($f1-$f0)/$(getconf CLK_TCK)/($f_rps*$SECS)*1e6:.0f}')")
  python3 -c "
import sys
d, n, v = [float(x) for x in sys.argv[1:4]], [float(x) for x in sys.argv[4:7]], [float(x) for x in sys.argv[7:10]]
print(f'$r      {d[0]:.0f} {d[1]:.2f} {d[2]:.2f}   {n[0]:.0f} {n[1]:.2f} {n[2]:.2f}   {v[0]:.0f} {v[1]:.2f} {v[2]:.2f}   {v[0]/n[0]:.2f}   {v[2]-d[2]:+.2f}   $v_cpu   $f_rps   {$f_rps/n[0]:.2f}   $f_cpu')
" "$d_rps" "$d_p50" "$d_p99" "$n_rps" "$n_p50" "$n_p99" "$v_rps" "$v_p50" "$v_p99"
  if [ "$v_err" != 0 ] || [ "$n_err" != 0 ]; then echo "  non-2xx: nginx=$n_err vorund=$v_err"; fi
done

h2_rps() { # url -> "rps"
  taskset -c "$CLIENT_CPUS" h2load -t4 -c16 -m32 -D "$SECS" --warm-up-time=1 \
    -d "$TMP/post.lua.body" -H 'Content-Type: application/json' "$1" 2>&1 |
    awk '/^finished in/ {gsub(",","",$4); r=$4} /^requests:/ {f=$10} END {print r, f}'
}
if [ "${H2:-1}" = 1 ]; then
  echo "HTTP/2 over TLS, h2load 16 connections x 32 streams:  nginx(rps failed)  vorund(rps failed)  vorund/nginx"
  for r in $(seq "$ROUNDS"); do
    read -r n2 n2f <<<"$(h2_rps "https://127.0.0.1:$NGX_H2/graphql")"
    read -r v2 v2f <<<"$(h2_rps "https://127.0.0.1:$VORUND_H2/graphql")"
    python3 -c "print(f'$r      {$n2:.0f} $n2f   {$v2:.0f} $v2f   {$v2/$n2:.2f}')"
  done
fi

if [ "${SCALING:-0}" = 1 ]; then
  # The same configuration with one worker on one CPU, against the run on all of PROXY_CPUS.
  ONE_CPU=${PROXY_CPUS%%[-,]*}
  sed "s/\"host\": \"127.0.0.1\"}/\"host\": \"127.0.0.1\", \"port\": $(free_port)}/; s/$VORUND_H2/$(free_port)/" \
    "$TMP/vorund.json" >"$TMP/vorund1.json"
  mkfifo "$TMP/report1"
  VORUND_THREADS=1 taskset -c "$ONE_CPU" "$BUILD/vorund" -config "$TMP/vorund1.json" \
    -listening-reporter-fd 3 3>"$TMP/report1" 2>"$TMP/vorund1.err" </dev/null &
  PIDS+=($!)
  ONE_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/report1")
  echo "scaling: one worker on CPU $ONE_CPU (rps)  workers on $PROXY_CPUS (rps)  ratio"
  for r in $(seq "$ROUNDS"); do
    read -r one _ <<<"$(run "http://127.0.0.1:$ONE_PORT/graphql")"
    read -r all _ <<<"$(run "http://127.0.0.1:$VORUND_PORT/graphql")"
    python3 -c "print(f'$r      {$one:.0f}   {$all:.0f}   {$all/$one:.2f}')"
  done
fi

if [ "${REPORTING:-0}" = 1 ]; then
  # A stand-in reporting service: reads each report and answers 200.
  REPORT_PORT=$(free_port)
  taskset -c "$ORIGIN_CPUS" python3 -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
' "$REPORT_PORT" &
  PIDS+=($!)
  python3 - "$TMP/vorund.json" "$TMP/vorund_rep.json" "$REPORT_PORT" "$(free_port)" "$(free_port)" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
c["apiKey"] = "bench"
c["reporting"] = {"endpointUrl": "http://127.0.0.1:" + sys.argv[3]}
c["frontends"][0]["port"] = int(sys.argv[4])
c["frontends"][1]["port"] = int(sys.argv[5])
json.dump(c, open(sys.argv[2], "w"))
PY
  mkfifo "$TMP/report_rep"
  taskset -c "$PROXY_CPUS" "$BUILD/vorund" -config "$TMP/vorund_rep.json" -finalize-interval 1s \
    -listening-reporter-fd 3 3>"$TMP/report_rep" 2>"$TMP/vorund_rep.err" </dev/null &
  REP_PID=$!
  PIDS+=($REP_PID)
  REP_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/report_rep")
  echo "reporting: off (rps p99)  on (rps p99)  on/off  CPU/request off on (us)"
  measure_off() {
    o0=$(awk '{print $14+$15}' "/proc/$VORUND/stat")
    read -r off_rps _ off_p99 _ <<<"$(run "http://127.0.0.1:$VORUND_PORT/graphql")"
    o1=$(awk '{print $14+$15}' "/proc/$VORUND/stat")
    off_cpu=$(python3 -c "print(f'{($o1-$o0)/$(getconf CLK_TCK)/($off_rps*$SECS)*1e6:.0f}')")
  }
  measure_on() {
    t0=$(awk '{print $14+$15}' "/proc/$REP_PID/stat")
    read -r on_rps _ on_p99 _ <<<"$(run "http://127.0.0.1:$REP_PORT/graphql")"
    t1=$(awk '{print $14+$15}' "/proc/$REP_PID/stat")
    on_cpu=$(python3 -c "print(f'{($t1-$t0)/$(getconf CLK_TCK)/($on_rps*$SECS)*1e6:.0f}')")
  }
  for r in $(seq "$ROUNDS"); do
    # The order alternates, so that the machine's drift within a round favours neither.
    if [ $((r % 2)) = 1 ]; then measure_off; measure_on; else measure_on; measure_off; fi
    python3 -c "print(f'$r      {$off_rps:.0f} $off_p99   {$on_rps:.0f} $on_p99   {$on_rps/$off_rps:.3f}   $off_cpu $on_cpu')"
  done
  grep -c "Error reporting" "$TMP/vorund_rep.err" | sed 's/^/reporting errors logged: /' || true
fi

if [ "${PROFILE:-0}" = 1 ]; then
  # PROFILE_TARGET=floor profiles the forwarding floor instead of vorund.
  if [ "${PROFILE_TARGET:-vorund}" = floor ]; then P_PID=$(pgrep -f forward_floor_server | head -1); P_PORT=$FLOOR_PORT; else P_PID=$VORUND; P_PORT=$VORUND_PORT; fi
  perf record ${PERF_EVENT:+-e "$PERF_EVENT"} -F 999 --call-graph ${PERF_CALLGRAPH:-fp} -p "$P_PID" -o "$TMP/perf.data" -- sleep "$SECS" >/dev/null 2>&1 &
  PERF=$!
  t0=$(awk '{print $14+$15}' "/proc/$P_PID/stat")
  read -r p_rps _ <<<"$(run "http://127.0.0.1:$P_PORT/graphql")"
  t1=$(awk '{print $14+$15}' "/proc/$P_PID/stat")
  wait $PERF || true
  if [ -n "${PERF_KEEP:-}" ]; then cp "$TMP/perf.data" "$PERF_KEEP"; fi
  perf report -i "$TMP/perf.data" --no-children -g none --percent-limit 1 --sort dso,symbol --stdio 2>/dev/null | grep "%" | cut -c1-150 | head -40
  if [ "${STAGES:-0}" = 1 ]; then
    # The CPU of each stage of a request (needs call graphs: PERF_CALLGRAPH=dwarf).
    p_cpu=$(python3 -c "print(f'{($t1-$t0)/$(getconf CLK_TCK)/($p_rps*$SECS)*1e6:.0f}')")
    echo "stages of a request, $p_cpu us of CPU in all (profiled run, $p_rps rps):"
    perf script -i "$TMP/perf.data" 2>/dev/null | python3 "$ROOT/bench/stage_profile.py" "$p_cpu"
  fi
fi

if [ "${SYSCOUNT:-0}" = 1 ]; then
  perf stat -e syscalls:sys_enter_futex,syscalls:sys_enter_sendto,syscalls:sys_enter_recvfrom,syscalls:sys_enter_poll,syscalls:sys_enter_ppoll,syscalls:sys_enter_read,syscalls:sys_enter_write,syscalls:sys_enter_writev,syscalls:sys_enter_sendmsg,syscalls:sys_enter_recvmsg,syscalls:sys_enter_epoll_wait,syscalls:sys_enter_setsockopt,syscalls:sys_enter_getsockopt,syscalls:sys_enter_clock_gettime,syscalls:sys_enter_epoll_ctl,context-switches -p "$VORUND" -o "$TMP/stat.txt" -- sleep "$SECS" >/dev/null 2>&1 &
  PST=$!
  run "http://127.0.0.1:$VORUND_PORT/graphql"
  wait $PST || true
  grep -E "syscalls:|context-switches" "$TMP/stat.txt"
fi

if [ "${IDLE:-0}" -gt 0 ]; then
  r0=$(awk '/VmRSS/{print $2}' "/proc/$VORUND/status")
  python3 - "$TMP/post.lua" "$TMP/idle.req" <<'PY'
import json, sys
body = json.loads(open(sys.argv[1]).read().split("wrk.body = ", 1)[1]).encode()
with open(sys.argv[2], "wb") as f:
    f.write(b"POST /graphql HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
PY
  mkfifo "$TMP/idle.in"
  python3 "$ROOT/bench/idle_conns.py" "$VORUND_PORT" "$IDLE" "$TMP/idle.req" \
    <"$TMP/idle.in" >"$TMP/idle.out" &
  IDLEPID=$!
  exec 8>"$TMP/idle.in"
  for _ in $(seq 600); do grep -q held "$TMP/idle.out" 2>/dev/null && break; sleep 0.1; done
  sleep 1
  r1=$(awk '/VmRSS/{print $2}' "/proc/$VORUND/status")
  echo "idle: $IDLE connections that each sent the query once: $(( (r1 - r0) * 1024 / IDLE )) bytes of vorund RSS each"
  exec 8>&-
  wait $IDLEPID || true
fi

if [ "${CACHE:-0}" = 1 ]; then
  CACHED_BODY=${BODY%\}}',"extensions":{"cacheControl":{"version":1,"hints":[{"path":["hero"],"maxAge":300}]}}}'
  C_ORIGIN=$(free_port)
  NGX_CACHE=$(free_port)
  MC_PORT=$(free_port)
  # nginx workers that run as another user than the master must be able to write the cache.
  mkdir -p "$TMP/ngxcache"
  chmod 777 "$TMP/ngxcache"
  chmod o+x "$TMP"
  start_nginx corigin "$ORIGIN_CPUS" "server { listen 127.0.0.1:$C_ORIGIN;
      location / { default_type application/json; return 200 '$CACHED_BODY'; } }"
  # The body must stay in memory for \$request_body to be set: a buffer larger than the query.
  start_nginx cache "$PROXY_CPUS" "upstream corigin { server 127.0.0.1:$C_ORIGIN; keepalive 128; }
    proxy_cache_path $TMP/ngxcache levels=1:2 keys_zone=gql:16m max_size=256m inactive=10m;
    server { listen 127.0.0.1:$NGX_CACHE;
      client_body_buffer_size 64k;
      client_body_in_single_buffer on;
      location / { proxy_pass http://corigin; proxy_http_version 1.1;
                   proxy_set_header Connection \"\";
                   proxy_cache gql; proxy_cache_methods POST;
                   proxy_cache_key \"\$request_uri|\$request_body\";
                   proxy_cache_valid 200 10m; } }"
  taskset -c "$ORIGIN_CPUS" memcached -U 0 -t 2 -m 64 -l 127.0.0.1 -p "$MC_PORT" \
    $( [ "$(id -u)" = 0 ] && echo -u root ) &
  PIDS+=($!)
  start_vorund() { # name extra-sections; sets V_PORT
    cat >"$TMP/$1.json" <<JSON
{"logging": {"level": "error"}, "reporting": {"disabled": true}, $2
 "origins": [{"http": {"url": "http://127.0.0.1:$C_ORIGIN/graphql", "maxIdleConnections": 128}}],
 "frontends": [{"host": "127.0.0.1"}]}
JSON
    mkfifo "$TMP/$1.report"
    taskset -c "$PROXY_CPUS" "$BUILD/vorund" -config "$TMP/$1.json" -listening-reporter-fd 3 \
      3>"$TMP/$1.report" 2>"$TMP/$1.err" </dev/null >/dev/null &
    PIDS+=($!)
    V_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/$1.report")
  }
  start_vorund vmem ""
  V_MEM=$V_PORT
  start_vorund vmc "\"stores\": [{\"name\": \"mc\", \"memcache\": {\"url\": [\"127.0.0.1:$MC_PORT\"]}}],
   \"queryCache\": {\"publicFullQueryStore\": \"mc\"}, \"persistedQueries\": {\"store\": \"mc\"},"
  V_MC=$V_PORT
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$NGX_CACHE/" && break; sleep 0.1; done
  # The hash-only form of the query, once stored with its text.
  python3 - "$TMP/post.lua" "$TMP/hash.lua" "$TMP/both.json" <<'PY'
import hashlib, json, sys
body = json.loads(open(sys.argv[1] + ".body").read())
h = hashlib.sha256(body["query"].encode()).hexdigest()
ext = {"persistedQuery": {"version": 1, "sha256Hash": h}}
only = dict(body); del only["query"]; only["extensions"] = ext
both = dict(body); both["extensions"] = ext
with open(sys.argv[2], "w") as f:
    f.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n')
    f.write("wrk.body = " + json.dumps(json.dumps(only)) + "\n")
open(sys.argv[3], "w").write(json.dumps(both))
PY
  for port in $V_MEM $V_MC $NGX_CACHE; do
    curl -s -o /dev/null --noproxy '*' -H 'Content-Type: application/json' \
      --data-binary @"$TMP/both.json" "http://127.0.0.1:$port/graphql"
    curl -s -o /dev/null --noproxy '*' -H 'Content-Type: application/json' \
      --data-binary @"$TMP/post.lua.body" "http://127.0.0.1:$port/graphql"
  done
  sleep 0.5
  echo "cache hit: vorund answer head:"
  curl -s -i --noproxy '*' -H 'Content-Type: application/json' --data-binary @"$TMP/post.lua.body" \
    "http://127.0.0.1:$V_MEM/graphql" | grep -i -E '^(HTTP|cache-control|age)' | tr -d '\r'
  cpu_of() { awk '{print $14+$15}' "/proc/$1/stat"; }
  VMEM_PID=$(pgrep -f "$TMP/vmem.json" | head -1)
  echo "round  nginx cache(rps p50 p99)  vorund mem(rps p50 p99)  vorund/nginx  p99 diff(ms)  vorund mem CPU/request(us)  vorund memcached(rps p99)  memcached/mem  hash-only(rps p99)  hash-only/text"
  for r in $(seq "$ROUNDS"); do
    read -r n_rps n_p50 n_p99 n_err <<<"$(run "http://127.0.0.1:$NGX_CACHE/graphql")"
    t0=$(cpu_of "$VMEM_PID")
    read -r m_rps m_p50 m_p99 m_err <<<"$(run "http://127.0.0.1:$V_MEM/graphql")"
    t1=$(cpu_of "$VMEM_PID")
    read -r c_rps c_p50 c_p99 c_err <<<"$(run "http://127.0.0.1:$V_MC/graphql")"
    read -r h_rps h_p50 h_p99 h_err <<<"$(run "http://127.0.0.1:$V_MEM/graphql" "$TMP/hash.lua")"
    m_cpu=$(python3 -c "print(f'{($t1-$t0)/$(getconf CLK_TCK)/($m_rps*$SECS)*1e6:.0f}')")
    python3 -c "
n, m, c, h = ($n_rps, $n_p99), ($m_rps, $m_p99), ($c_rps, $c_p99), ($h_rps, $h_p99)
print(f'$r      {n[0]:.0f} $n_p50 {n[1]:.2f}   {m[0]:.0f} $m_p50 {m[1]:.2f}   {m[0]/n[0]:.2f}   {m[1]-n[1]:+.2f}   $m_cpu   {c[0]:.0f} {c[1]:.2f}   {c[0]/m[0]:.2f}   {h[0]:.0f} {h[1]:.2f}   {h[0]/m[0]:.2f}')"
    for e in "$n_err" "$m_err" "$c_err" "$h_err"; do [ "$e" = 0 ] || echo "  non-2xx: nginx=$n_err mem=$m_err memcached=$c_err hash=$h_err"; done
  done
fi
