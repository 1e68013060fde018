# The shared HTTP client on libcurl: streaming bodies, prompt cancellation, stable failure texts.
vorlik_module(core_http
  SOURCES http_client.cpp http_loop.cpp http_redirect.cpp http_failure.cpp http_error_body.cpp
    http_status.cpp peer_address.cpp
  DEPS vorlik_core_base vorlik_core_concurrency CURL::libcurl fmt::fmt Threads::Threads
  TESTS http_client_test.cpp http_error_body_test.cpp http_failure_test.cpp peer_address_test.cpp
  TEST_DEPS vorlik_test_loopback_http)

# A loopback HTTP server for tests of anything that speaks HTTP (tests/support/).
if(BUILD_TESTING AND NOT TARGET vorlik_test_loopback_http)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(vorlik_test_loopback_http STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/loopback_http_server.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/loopback_certificate.cpp)
  target_include_directories(vorlik_test_loopback_http PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(vorlik_test_loopback_http PUBLIC PkgConfig::CPPHTTPLIB OpenSSL::SSL
    OpenSSL::Crypto vorlik_core_concurrency)
endif()
