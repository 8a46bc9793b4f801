# Reader-writer lock and channel costs (platform/sync).
vorund_benchmark(sync_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp DEPS vorund_platform_sync)
