# Sourced by the benchmark scripts: a private directory and the processes started in it, free
# loopback ports, and nginx instances that each run with a configuration of their own (never
# the system one).

# Makes TMP a fresh directory /tmp/<name>.XXXXXX; on exit every process in PIDS is ended and
# TMP removed.
bench_start() { # name
  TMP=$(mktemp -d "/tmp/$1.XXXXXX")
  PIDS=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx under TMP/<name> on the given CPUs (one worker per CPU), the config body inside http { }.
start_nginx() { # name cpus config-body
  local dir=$TMP/$1 ncpu
  ncpu=$(taskset -c "$2" nproc)
  mkdir -p "$dir/logs"
  cat >"$dir/nginx.conf" <<NGX
worker_processes $ncpu;
daemon off;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 600s;
  $3
}
NGX
  taskset -c "$2" nginx -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf" &
  PIDS+=($!)
}
