# Whole-process load for the HTTP server engine: a server answering every request with a
# 100-byte JSON body, driven against nginx by httpd_bench.sh (wrk, h2load, idle connections).
vorund_benchmark(httpd_bench_server SOURCES httpd_bench_server.cpp DEPS vorund_vorundhttp)
