# Helpers shared by every directory's CMakeLists.txt.
#
#   vorund_library(NAME SOURCES a.cpp b.cpp DEPS other_lib ...)
#     A static library; the source root and the generated tree are on its include path,
#     so headers are included as "platform/json/value.h".
#   vorund_test(NAME SOURCES a_test.cpp DEPS lib ...)
#     A GoogleTest executable registered with CTest through gtest_discover_tests.

function(vorund_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

function(vorund_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VORUND_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORUND_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VORUND_SOURCE_DIR=${CMAKE_SOURCE_DIR};VORUND_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

function(vorund_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
