# vorlik_module(<name> SOURCES <files…> [HEADERS <header-only files…>] [DEPS <targets…>]
#               [TESTS <files…>] [TEST_DEPS <targets…>])
#
# One static library `vorlik_<name>` per module, and when TESTS are given one
# GoogleTest program `<name>_tests` whose cases CTest discovers one by one, labelled with the
# module's folder (core, db, agent, …) so a run can pick layers.
# Every module is also recorded in the module table that the include check reads: a module
# may include only its own files and those of the modules it names in DEPS (tests also
# TEST_DEPS), and DEPS may only point to the same or a lower layer.
function(vorlik_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HEADERS;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(vorlik_${name} STATIC ${M_SOURCES} ${M_HEADERS})
  target_include_directories(vorlik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlik_${name} PUBLIC ${M_DEPS})
  if(M_TESTS AND BUILD_TESTING)
    add_executable(${name}_tests ${M_TESTS})
    target_link_libraries(${name}_tests PRIVATE vorlik_${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${folder})
  endif()
  _vorlik_record_module(${name})
endfunction()

function(_vorlik_modules_only out)
  set(names "")
  foreach(target ${ARGN})
    if(target MATCHES "^vorlik_(.+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(_vorlik_absolute out)
  set(files "")
  foreach(file ${ARGN})
    get_filename_component(absolute ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${absolute})
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

macro(_vorlik_record_module name)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  _vorlik_modules_only(deps ${M_DEPS})
  _vorlik_modules_only(test_deps ${M_TEST_DEPS})
  _vorlik_absolute(files ${M_SOURCES} ${M_HEADERS})
  _vorlik_absolute(tests ${M_TESTS})
  # Lists inside a row are joined with commas, so the row stays one element of the property.
  foreach(list deps test_deps files tests)
    string(JOIN "," ${list} ${${list}})
  endforeach()
  string(JOIN "\t" row module ${name} "${folder}" "${deps}" "${test_deps}" "${files}" "${tests}")
  set_property(GLOBAL APPEND PROPERTY VORLIK_MODULE_ROWS "${row}")
endmacro()

# Writes the module table with the layers, lowest first, and adds the check as a test.
function(vorlik_check_includes)
  get_property(rows GLOBAL PROPERTY VORLIK_MODULE_ROWS)
  string(JOIN "," layers ${VORLIK_LAYERS})
  set(text "layers\t${layers}\n")
  foreach(row IN LISTS rows)
    string(APPEND text "${row}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/modules.tsv "${text}")
  if(BUILD_TESTING)
    add_test(NAME include_check
      COMMAND vorlik-include-check ${PROJECT_BINARY_DIR}/modules.tsv ${PROJECT_SOURCE_DIR}/src
        ${PROJECT_SOURCE_DIR}/tests)
  endif()
endfunction()
