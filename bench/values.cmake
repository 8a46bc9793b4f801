# JSON and CBOR value codecs: decode-then-encode of GraphQL answers, side by side with
# RapidJSON's own reader and writer on the same input.
vorund_benchmark(values_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/values_bench.cpp
  DEPS vorund_platform_json vorund_cbor)
