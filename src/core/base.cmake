# Errors, ids, time, JSON and text: the lowest layer, used by everything.
vorlik_module(core_base
  SOURCES error.cpp ids.cpp time.cpp
  DEPS OpenSSL::Crypto fmt::fmt nlohmann_json::nlohmann_json
  TESTS error_test.cpp ids_time_test.cpp)
