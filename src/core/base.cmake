# Errors, ids, time, JSON and text: the lowest layer, used by everything.
vorlik_module(core_base
  SOURCES error.cpp ids.cpp time.cpp json.cpp json_escape.cpp json_text.cpp json_read.cpp json_shape_ts.cpp utf8.cpp
          text.cpp markup.cpp url_text.cpp regex.cpp private_folders.cpp log.cpp growing_json_string.cpp memory.cpp
  HEADERS expected.hpp unique_fd.hpp json_input.hpp json_shape.hpp overloaded.hpp shared_text.hpp
  DEPS OpenSSL::Crypto fmt::fmt nlohmann_json::nlohmann_json ICU::uc PkgConfig::PCRE2
  TESTS error_test.cpp ids_time_test.cpp json_test.cpp json_escape_test.cpp json_text_test.cpp json_read_test.cpp json_input_test.cpp log_test.cpp
    utf8_test.cpp text_test.cpp markup_test.cpp url_text_test.cpp regex_test.cpp growing_json_string_test.cpp
  TEST_DEPS Threads::Threads)
