vorund_benchmark(vorundtls_transport_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vorundtls_transport_bench.cpp
  DEPS vorund_vorundtls vorund_vorundtls_testpeer)
