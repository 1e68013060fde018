# vorlik_module(<name> SOURCES <files…> [DEPS <targets…>] [TESTS <files…>] [TEST_DEPS <targets…>])
#
# One static library `vorlik_<name>` per module, and when TESTS are given one
# GoogleTest program `<name>_tests` whose cases CTest discovers one by one.
function(vorlik_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(vorlik_${name} STATIC ${M_SOURCES})
  target_include_directories(vorlik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlik_${name} PUBLIC ${M_DEPS})
  if(M_TESTS AND BUILD_TESTING)
    add_executable(${name}_tests ${M_TESTS})
    target_link_libraries(${name}_tests PRIVATE vorlik_${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
