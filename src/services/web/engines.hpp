#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/http_client.hpp"
#include "services/web/websearch_config.hpp"

// The five search engines: three read the result pages served to browsers, two read JSON
// services. Each turns one query into one GET request and a ranked list, or one line of error.
namespace vorlik::services::web {

struct SearchOptions {
  // Trimmed; may be empty.
  std::string query;
  std::optional<std::string> locale;
  SafeSearch safesearch = SafeSearch::moderate;
};

struct EngineHit {
  std::string url;
  std::string title;
  std::string snippet;
  // 1-based rank in this engine's list, without gaps.
  std::uint32_t position = 0;

  friend bool operator==(const EngineHit&, const EngineHit&) = default;
};

using EngineResult = Result<std::vector<EngineHit>>;

// Where the services are; tests point them at loopback fakes.
struct EngineSites {
  std::string duckduckgo = "https://html.duckduckgo.com";
  // Its redirect links ("//duckduckgo.com/l/?uddg=…") name the bare domain.
  std::string duckduckgo_domain = "duckduckgo.com";
  std::string bing = "https://www.bing.com";
  std::string brave = "https://search.brave.com";
  std::string brave_api = "https://api.search.brave.com";
  // An edition's host is its language code, a dot and this domain.
  std::string wikipedia_scheme = "https";
  std::string wikipedia_domain = "wikipedia.org";
};

inline constexpr std::array<std::string_view, 3> kUserAgents = {
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:139.0) Gecko/20100101 Firefox/139.0"};

inline constexpr std::size_t kEngineBodyLimit = 2'097'152;

// The same query always goes out with the same browser.
std::string_view user_agent_for(std::string_view query);
std::string accept_language(const std::optional<std::string>& locale);
// Before the first "-", or the whole locale.
std::string_view language_part(std::string_view locale);
// Between the first and second "-"; none without a "-".
std::optional<std::string_view> region_part(std::string_view locale);

Result<std::string> read_body_capped(HttpResponse& response, std::size_t limit,
                                     std::stop_token cancel);
// A status outside 200-299 or a challenge page, as its error text.
std::optional<std::string> check_html_response(std::uint16_t status, std::string_view body);

// What the engines of one search share.
struct EngineContext {
  const HttpClient& client;
  const EngineSites& sites;
  std::optional<std::string> brave_api_key;
};

EngineResult search_engine(EngineId engine, const EngineContext& context,
                           const SearchOptions& options, std::stop_token cancel);

// The result pages' blocks as hits, in document order.
std::vector<EngineHit> duckduckgo_hits(std::string_view html, std::string_view bare_domain);
std::vector<EngineHit> bing_hits(std::string_view html);
std::vector<EngineHit> brave_hits(std::string_view html);

// The steps every engine takes: the GET with its pairs and headers, and the whole body.
struct EngineRequest {
  std::string address;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<HttpHeader> headers;
};
Result<HttpResponse> send_engine_request(const EngineContext& context, const EngineRequest& request,
                                         std::stop_token cancel);

// Each engine's request: address, query pairs and headers in the order they are sent.
EngineRequest duckduckgo_request(const EngineSites& sites, const SearchOptions& options);
EngineRequest bing_request(const EngineSites& sites, const SearchOptions& options);
EngineRequest brave_request(const EngineSites& sites, const SearchOptions& options);
EngineRequest brave_api_request(const EngineSites& sites, const SearchOptions& options,
                                std::string_view key);
// None when the locale's language part cannot stand in a host name.
std::optional<EngineRequest> wikipedia_request(const EngineSites& sites,
                                               const SearchOptions& options);

EngineResult search_duckduckgo(const EngineContext& context, const SearchOptions& options,
                               std::stop_token cancel);
EngineResult search_bing(const EngineContext& context, const SearchOptions& options,
                         std::stop_token cancel);
EngineResult search_brave(const EngineContext& context, const SearchOptions& options,
                          std::stop_token cancel);
EngineResult search_brave_api(const EngineContext& context, const SearchOptions& options,
                              std::stop_token cancel);
EngineResult search_wikipedia(const EngineContext& context, const SearchOptions& options,
                              std::stop_token cancel);

}  // namespace vorlik::services::web
