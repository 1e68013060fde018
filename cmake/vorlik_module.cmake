# vorlik_module(<name> SOURCES <files…> [HEADERS <header-only files…>] [DEPS <targets…>]
#               [TESTS <files…>] [TEST_DEPS <targets…>])
#
# One static library `vorlik_<id>` per module, and when TESTS are given one
# GoogleTest program `<id>_tests` whose cases CTest discovers one by one, labelled with the
# module's layer folder (core, db, agent, …) so a run can pick layers. A module that is a folder
# of its own is named by its path under src/ (`agent/run`); its id replaces the slashes with
# underscores (`vorlik_agent_run`), and the include check names it by its path.
# Every module is also recorded in the module table that the include check reads: a module
# may include only its own files and those of the modules it names in DEPS (tests also
# TEST_DEPS), and DEPS may only point to the same or a lower layer.
function(vorlik_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HEADERS;DEPS;TESTS;TEST_DEPS" ${ARGN})
  string(REPLACE "/" "_" id "${name}")
  add_library(vorlik_${id} STATIC ${M_SOURCES} ${M_HEADERS})
  target_include_directories(vorlik_${id} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlik_${id} PUBLIC ${M_DEPS})
  if(M_TESTS AND BUILD_TESTING)
    add_executable(${id}_tests ${M_TESTS})
    target_link_libraries(${id}_tests PRIVATE vorlik_${id} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${id}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    gtest_discover_tests(${id}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${folder})
  endif()
  _vorlik_record_module(${name} ${id})
endfunction()

# The module names of the module targets among `targets`, once every module is declared (a
# module may name a dependency declared after it); other targets are left out.
function(_vorlik_module_names out targets)
  set(names "")
  foreach(target ${targets})
    get_property(name GLOBAL PROPERTY VORLIK_MODULE_NAME_${target})
    if(name)
      list(APPEND names ${name})
    endif()
  endforeach()
  string(JOIN "," names ${names})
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

macro(_vorlik_record_module name id)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  _vorlik_absolute(files ${M_SOURCES} ${M_HEADERS})
  _vorlik_absolute(tests ${M_TESTS})
  # Lists inside a row are joined with commas, so the row stays one element of the property.
  foreach(list files tests)
    string(JOIN "," ${list} ${${list}})
  endforeach()
  set_property(GLOBAL PROPERTY VORLIK_MODULE_NAME_vorlik_${id} ${name})
  set_property(GLOBAL APPEND PROPERTY VORLIK_MODULES ${id})
  set_property(GLOBAL PROPERTY VORLIK_MODULE_ROW_${id} ${name} "${folder}" "${files}" "${tests}")
  set_property(GLOBAL PROPERTY VORLIK_MODULE_DEPS_${id} ${M_DEPS})
  set_property(GLOBAL PROPERTY VORLIK_MODULE_TEST_DEPS_${id} ${M_TEST_DEPS})
endmacro()

# Writes the module table with the layers, lowest first, and adds the check as a test.
function(vorlik_check_includes)
  get_property(ids GLOBAL PROPERTY VORLIK_MODULES)
  string(JOIN "," layers ${VORLIK_LAYERS})
  set(text "layers\t${layers}\n")
  foreach(id IN LISTS ids)
    get_property(row GLOBAL PROPERTY VORLIK_MODULE_ROW_${id})
    get_property(dep_targets GLOBAL PROPERTY VORLIK_MODULE_DEPS_${id})
    get_property(test_dep_targets GLOBAL PROPERTY VORLIK_MODULE_TEST_DEPS_${id})
    list(GET row 0 name)
    list(GET row 1 folder)
    list(GET row 2 files)
    list(GET row 3 tests)
    _vorlik_module_names(deps "${dep_targets}")
    _vorlik_module_names(test_deps "${test_dep_targets}")
    string(JOIN "\t" line module ${name} "${folder}" "${deps}" "${test_deps}" "${files}" "${tests}")
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/modules.tsv "${text}")
  # Checked where every module is built, so every header under src/ has its owner in the table.
  if(BUILD_TESTING AND VORLIK_BUILD_SHELL)
    add_test(NAME include_check
      COMMAND vorlik-include-check ${PROJECT_BINARY_DIR}/modules.tsv ${PROJECT_SOURCE_DIR}/src
        ${PROJECT_SOURCE_DIR}/tests)
  endif()
endfunction()
