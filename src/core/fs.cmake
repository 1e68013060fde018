# Paths scoped to a root folder by their text alone.
vorlik_module(core_fs
  SOURCES path_scope.cpp
  DEPS vorlik_core_base
  TESTS path_scope_test.cpp)
