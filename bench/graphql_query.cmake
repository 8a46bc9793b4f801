# Request decoding (body, extensions, parse, normalised text, hash, HTTP data) side by side with
# the least any decoder must do: reading the body as a generic value and parsing its query text.
if(TARGET vorund_graphql_query)
  vorund_benchmark(graphql_query_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphql_query_bench.cpp
    DEPS vorund_graphql_query)
endif()
