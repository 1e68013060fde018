# Threads, cancellation, bounded channels and bounded waits.
vorlik_module(core_concurrency
  SOURCES wait.cpp cancel_scope.cpp worker_pool.cpp threads.cpp
  HEADERS bounded_channel.hpp stop_fd.hpp
  DEPS vorlik_core_base Threads::Threads fmt::fmt
  TESTS wait_test.cpp cancel_scope_test.cpp bounded_channel_test.cpp worker_pool_test.cpp
    threads_test.cpp)
