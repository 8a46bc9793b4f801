# Whole-process load for the HTTP server engine: a server answering every request with a
# 100-byte JSON body, driven against nginx by httpd_bench.sh (wrk, h2load, idle connections).
vorund_benchmark(httpd_bench_server SOURCES httpd_bench_server.cpp DEPS vorund_vorundhttp)
# The floor of a forwarding proxy from vorund's own server and transport (proxy_bench.sh).
vorund_benchmark(forward_floor_server SOURCES forward_floor_server.cpp
  DEPS vorund_vorundhttp vorund_vorundtls)
