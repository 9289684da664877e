# fv_add_test(name SOURCES a.cpp b.cpp LIBS fv_core ... [PROPERTIES prop value ...])
# Natively each test case becomes its own ctest entry; in the cross build the
# whole executable is one entry run under wine (one wine start per program).
function(fv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    FV_FIXTURES_DIR="${FV_TEST_PATH_PREFIX}${PROJECT_SOURCE_DIR}/tests/fixtures"
    FV_TEST_BIN_DIR="${FV_TEST_PATH_PREFIX}${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()
