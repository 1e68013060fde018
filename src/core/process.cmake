# Child processes: spawning with an explicit environment, the bounded runner, process groups.
vorlik_module(core_process
  SOURCES process.cpp process_runner.cpp process_group.cpp process_tree.cpp
  DEPS vorlik_core_base vorlik_core_concurrency Threads::Threads fmt::fmt
  TESTS process_test_support.hpp process_test.cpp process_runner_test.cpp process_group_test.cpp
    process_tree_test.cpp)

# The watchdog test needs an "application" it can kill with SIGKILL.
if(BUILD_TESTING)
  add_executable(fake_watchdog_parent ${PROJECT_SOURCE_DIR}/tests/fakes/watchdog_parent.cpp)
  target_link_libraries(fake_watchdog_parent PRIVATE vorlik_core_process)
  add_dependencies(core_process_tests fake_watchdog_parent)
  target_compile_definitions(core_process_tests
    PRIVATE VORLIK_FAKE_WATCHDOG_PARENT="$<TARGET_FILE:fake_watchdog_parent>")
endif()
