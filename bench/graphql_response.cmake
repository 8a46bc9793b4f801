# Origin-answer decoding and client-answer writing, side by side with reading and writing the
# same bytes as a plain generic value (the least any decoder must do).
vorund_benchmark(graphql_response_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphql_response_bench.cpp
  DEPS vorund_graphql)
