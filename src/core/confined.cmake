# Files under a root opened, listed, created and removed through the root's descriptor.
vorlik_module(core_confined
  SOURCES confined.cpp confined_walk.cpp confined_request.cpp
  DEPS vorlik_core_fs vorlik_core_base
  TESTS confined_test.cpp
  TEST_DEPS Threads::Threads)
