# Parse + normalise + signature: the fast parse path against the generated parser, and the fast
# path's throughput on 8 threads against 1.
if(TARGET vorund_graphql_fastparse_entry)
  vorund_benchmark(fastparse_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/fastparse_bench.cpp
    DEPS vorund_graphql_fastparse_entry)
endif()
