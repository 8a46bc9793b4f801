# Query batches through the HTTP origin and its wrappers, side by side with the bare transport.
if(TARGET vorund_origin)
  vorund_benchmark(origin_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/origin_bench.cpp
    DEPS vorund_origin vorund_pb_configjson vorund_vorundtls_testpeer)
endif()
