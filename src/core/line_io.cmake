# Newline-delimited records and stderr tails read from child processes' pipes.
vorlik_module(core_line_io
  SOURCES line_io.cpp
  DEPS vorlik_core_concurrency vorlik_core_base fmt::fmt
  TESTS line_io_test.cpp)
