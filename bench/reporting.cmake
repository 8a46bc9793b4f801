# The hand-off of an answered batch to reporting on the request path.
if(TARGET vorund_tracing)
  vorund_benchmark(reporting_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reporting_bench.cpp
    DEPS vorund_tracing)
endif()
