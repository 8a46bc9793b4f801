# The pipeline's cost of a session found in the session cache, against no session.
if(TARGET vorund_graphql_handler)
  vorund_benchmark(session_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp
    DEPS vorund_graphql_handler vorund_pb_configjson vorund_vorundtls_testpeer)
endif()
