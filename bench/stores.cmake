# The in-memory store's Get and Put on 1 and 8 threads.
vorund_benchmark(stores_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stores_bench.cpp
  DEPS vorund_caching)
# The memcached store against a real memcached, side by side with libmemcached's C client
# (used here only, as the reference).
pkg_check_modules(LIBMEMCACHED IMPORTED_TARGET libmemcached)
if(LIBMEMCACHED_FOUND)
  add_executable(memcached_store_bench ${CMAKE_CURRENT_LIST_DIR}/memcached_store_bench.cpp)
  target_include_directories(memcached_store_bench PRIVATE ${CMAKE_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(memcached_store_bench PRIVATE vorund_caching PkgConfig::LIBMEMCACHED
    Threads::Threads)
endif()
