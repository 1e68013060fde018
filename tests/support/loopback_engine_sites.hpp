#pragma once

#include <string>

#include "services/web/engines.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik::testing {

// Every search service on one loopback fake; the encyclopedia's editions on "<language>.localhost",
// which resolves to loopback.
inline services::web::EngineSites loopback_engine_sites(const LoopbackHttpServer& server) {
  const std::string base = server.url("");
  services::web::EngineSites sites;
  sites.duckduckgo = sites.bing = sites.brave = sites.brave_api = base;
  sites.wikipedia_scheme = "http";
  sites.wikipedia_domain = "localhost:" + std::to_string(server.port());
  return sites;
}

}  // namespace vorlik::testing
