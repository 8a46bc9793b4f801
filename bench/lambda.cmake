# Signing and payload building of the Lambda origin, and GraphQL batches through the Lambda
# origin side by side with the HTTP origin (both to local peers).
if(TARGET vorund_origin)
  vorund_benchmark(lambda_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lambda_bench.cpp
    DEPS vorund_origin vorund_pb_configjson vorund_vorundtls_testpeer)
endif()
