/*
 * Holds the steps that the engines share: picking a browser identity, splitting a locale, sending
 * the GET, reading its body under a cap and spotting challenge pages. search_engine is the entry
 * point and hands the call to the chosen engine, whose code comes back to these helpers. Transport
 * errors become failures through transfer_failure, with a prefix that tells whether sending or
 * reading failed.
 */
#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"
#include "core/url_text.hpp"
#include "services/web/engines.hpp"
#include "services/web/transfer_failure.hpp"

namespace vorlik::services::web {

std::string_view user_agent_for(std::string_view query) {
  // The length counts bytes, not characters: nine bytes pick entry 0, while a lone "é" in UTF-8
  // has two and picks entry 2.
  return kUserAgents[query.size() % kUserAgents.size()];
}

std::string accept_language(const std::optional<std::string>& locale) {
  if (!locale) return "en-US,en;q=0.9";
  // "de-DE" gives "de-DE,de;q=0.7,en;q=0.3"; a bare "fr" is simply named twice.
  return fmt::format("{},{};q=0.7,en;q=0.3", *locale, language_part(*locale));
}

std::string_view language_part(std::string_view locale) {
  // Without a dash find returns npos, which substr takes as "up to the end".
  return locale.substr(0, locale.find('-'));
}

std::optional<std::string_view> region_part(std::string_view locale) {
  const std::size_t dash = locale.find('-');
  // No dash means no region, whereas "en-" has one that is empty.
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view rest = locale.substr(dash + 1);
  return rest.substr(0, rest.find('-'));
}

Result<std::string> read_body_capped(HttpResponse& response, std::size_t limit,
                                     std::stop_token cancel) {
  std::string body;
  // Reserves at most 64 KiB up front, so a small reply does not cost the full limit.
  body.reserve(std::min<std::size_t>(limit, 65'536));
  while (true) {
    auto chunk = response.next_chunk(cancel);
    if (!chunk) return std::unexpected(transfer_failure("read failed", chunk.error()));
    // A chunk that is present but holds nothing marks the end of the body.
    if (!*chunk) return body;
    // body never grows past limit, so the subtraction cannot wrap, as adding the sizes might. A
    // body of exactly limit bytes passes.
    if ((*chunk)->size() > limit - body.size())
      return fail(502, fmt::format("response exceeded {} bytes", limit));
    body += **chunk;
  }
}

std::optional<std::string> check_html_response(std::uint16_t status, std::string_view body) {
  if (status >= 200 && status <= 299) {
    // The markers are written in lower case and match only against the lowered copy.
    const std::string lowered = to_lower(body);
    for (const std::string_view marker :
         {"turnstile-widget", "solve the challenge", "unusual traffic", "class=\"captcha\""}) {
      if (lowered.find(marker) != std::string::npos) return "captcha/anomaly page returned";
    }
    return std::nullopt;
  }
  if (status == 403 || status == 429) return fmt::format("blocked by upstream (HTTP {})", status);
  return fmt::format("HTTP {}", status);
}

Result<HttpResponse> send_engine_request(const EngineContext& context, const EngineRequest& request,
                                         std::stop_token cancel) {
  std::string url = request.address;
  for (std::size_t i = 0; i < request.pairs.size(); ++i) {
    // The first pair opens the query and later ones extend it: "?q=rust+async&limit=3".
    url += i == 0 ? '?' : '&';
    url +=
        form_encode_part(request.pairs[i].first) + "=" + form_encode_part(request.pairs[i].second);
  }
  auto response = context.client.send({.url = url, .headers = request.headers}, cancel);
  if (!response) return std::unexpected(transfer_failure("request failed", response.error()));
  return std::move(*response);
}

EngineResult search_engine(EngineId engine, const EngineContext& context,
                           const SearchOptions& options, std::stop_token cancel) {
  switch (engine) {
    case EngineId::duckduckgo:
      return search_duckduckgo(context, options, cancel);
    case EngineId::brave:
      return search_brave(context, options, cancel);
    case EngineId::bing:
      return search_bing(context, options, cancel);
    case EngineId::wikipedia:
      return search_wikipedia(context, options, cancel);
    case EngineId::brave_api:
      return search_brave_api(context, options, cancel);
  }
  // Reached only by a value that is none of the cases above.
  return fail(400, "unknown engine");
}

}  // namespace vorlik::services::web
