# GraphQL parse throughput at 1, 4 and 15 threads (the runtime's shared prediction caches are
# read under process-wide locks, so scaling is what this measures).
if(TARGET vorund_graphql_parse)
  vorund_benchmark(grammar_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/grammar_bench.cpp DEPS vorund_graphql_parse)
endif()
