/*
 * Searches DuckDuckGo, Bing and Brave by fetching their HTML result pages and picking the hits out
 * of the markup. For each engine a request builder turns the search options into address, pairs
 * and headers, search_html sends the request and checks the answer, and a hits function reads the
 * decoded page. A block without a usable link or title is skipped and does not fail the search,
 * while a missing snippet becomes an empty string. Hits hold their own strings, because the parsed
 * document is gone once the hits function returns.
 */
#include <algorithm>

#include "core/text.hpp"
#include "core/url_text.hpp"
#include "core/utf8.hpp"
#include "services/web/engines.hpp"
#include "services/web/html.hpp"
#include "services/web/web_url.hpp"

namespace vorlik::services::web {
namespace {

// If the name is repeated, the first value wins.
std::optional<std::string> first_pair(std::string_view query, std::string_view name) {
  for (auto& [key, value] : form_decode_pairs(query)) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

// URL-safe base64 without padding; a value with "=" or non-zero trailing bits is refused.
std::optional<std::string> decode_base64url(std::string_view text) {
  const auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // Four characters carry three bytes, and a remainder of two or three carries one or two. A
  // single leftover character holds just 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned int buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    // Older bits may shift out at the top without harm: after each step at most 6 unread bits
    // remain, and only the low end of the buffer is used.
    buffer = (buffer << 6) | static_cast<unsigned int>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The unread bits must be zero, so that a byte string has one accepted spelling. "TQ" is 19 and
  // 16, giving 1232; shifted right by 4 that is 77, "M", with 0 left over. "TR" gives the same
  // byte but leaves a 1 and is refused.
  if ((buffer & ((1U << bits) - 1)) != 0) return std::nullopt;
  return out;
}

void add_hit(std::vector<EngineHit>& hits, std::string url, std::string title,
             std::string snippet) {
  // Positions start at 1 and are taken from the hits already stored, so skipped blocks leave no
  // gaps.
  const auto position = static_cast<std::uint32_t>(hits.size() + 1);
  hits.push_back({std::move(url), std::move(title), std::move(snippet), position});
}

std::string first_text(const GumboNode* scope, const Selector& selector) {
  const GumboNode* found = select_first(scope, selector);
  return found == nullptr ? std::string() : element_text(found);
}

// The steps shared by the three engines. Errors from sending and reading are passed on unchanged,
// whereas a page refused by check_html_response becomes a 502 error. That check runs before
// `parse`, so a refused page is not mistaken for one with no hits.
template <typename Parse>
EngineResult search_html(const EngineContext& context, const EngineRequest& request,
                         std::stop_token cancel, Parse&& parse) {
  auto response = send_engine_request(context, request, cancel);
  if (!response) return std::unexpected(response.error());
  const std::uint16_t status = response->status();
  const auto body = read_body_capped(*response, kEngineBodyLimit, cancel);
  if (!body) return std::unexpected(body.error());
  const std::string text = decode_utf8_lossy(*body);
  if (auto refused = check_html_response(status, text)) return fail(502, *refused);
  return parse(text);
}

// The list each request builder starts from; those for Bing and Brave append to it.
std::vector<HttpHeader> browser_headers(const SearchOptions& options) {
  return {{"User-Agent", std::string(user_agent_for(options.query))},
          {"Accept-Language", accept_language(options.locale)}};
}

}  // namespace

std::vector<EngineHit> duckduckgo_hits(std::string_view html, std::string_view bare_domain) {
  const HtmlDocument document(html);
  const Selector link_selector("h2.result__title a.result__a");
  const Selector snippet_selector("a.result__snippet");
  std::vector<EngineHit> hits;
  for (const GumboNode* block : select_all(document.root(), Selector("div.result"))) {
    // This is a substring search, not a class match, so class names that merely begin with
    // "result--ad" also rule the block out.
    if (const auto classes = attribute(block, "class");
        classes && classes->find("result--ad") != std::string_view::npos)
      continue;
    const GumboNode* link = select_first(block, link_selector);
    if (link == nullptr) continue;
    const auto href = attribute(link, "href");
    if (!href) continue;
    // An href that starts with "//" takes its scheme from the page it is on. The scheme is added
    // here so that parse_web_url gets a complete address.
    std::string target =
        href->starts_with("//") ? "https:" + std::string(*href) : std::string(*href);
    const auto parsed = parse_web_url(target);
    if (!parsed) continue;
    // Links through the engine's own redirect page carry the real target in "uddg", already
    // form-decoded by first_pair. Both host and path must match, so a "/l/" path on another site
    // is kept as it stands. A redirect without "uddg" has no target to show and is skipped.
    if (parsed->host == bare_domain && parsed->path == "/l/") {
      auto unwrapped = first_pair(parsed->query.value_or(""), "uddg");
      if (!unwrapped) continue;
      target = std::move(*unwrapped);
    }
    std::string title = element_text(link);
    if (title.empty()) continue;
    add_hit(hits, std::move(target), std::move(title), first_text(block, snippet_selector));
  }
  return hits;
}

std::vector<EngineHit> bing_hits(std::string_view html) {
  const HtmlDocument document(html);
  const Selector link_selector("h2 a");
  const Selector snippet_selector("p");
  std::vector<EngineHit> hits;
  // The child combinator takes only items directly in the result list; an li.b_algo in a list
  // nested within an item is not a hit of its own.
  for (const GumboNode* block : select_all(document.root(), Selector("ol#b_results > li.b_algo"))) {
    const GumboNode* link = select_first(block, link_selector);
    if (link == nullptr) continue;
    const auto href = attribute(link, "href");
    if (!href) continue;
    const auto parsed = parse_web_url(*href);
    if (!parsed) continue;
    std::string target(*href);
    // Wrapped links carry the target in "u" as "a1" followed by unpadded URL-safe base64: "a1TQ"
    // would decode to "M". If the prefix is missing, or the decoded bytes are not UTF-8, the block
    // is skipped and the wrapper address is not returned.
    if (parsed->path == "/ck/a") {
      const auto wrapped = first_pair(parsed->query.value_or(""), "u");
      if (!wrapped || !wrapped->starts_with("a1")) continue;
      auto decoded = decode_base64url(std::string_view(*wrapped).substr(2));
      if (!decoded || !is_valid_utf8(*decoded)) continue;
      target = std::move(*decoded);
    }
    std::string title = element_text(link);
    if (title.empty()) continue;
    add_hit(hits, std::move(target), std::move(title), first_text(block, snippet_selector));
  }
  return hits;
}

std::vector<EngineHit> brave_hits(std::string_view html) {
  const HtmlDocument document(html);
  // The prefix test passes over relative links, so the first absolute link in the block becomes
  // the hit's address.
  const Selector link_selector("a[href^=\"http\"]");
  const Selector title_selector(".title");
  const Selector snippet_selector(".content");
  std::vector<EngineHit> hits;
  for (const GumboNode* block :
       select_all(document.root(), Selector(".snippet[data-type=\"web\"]"))) {
    const GumboNode* link = select_first(block, link_selector);
    if (link == nullptr) continue;
    // The title comes from its own element, not from the link's text, and a block without one is
    // no hit.
    const GumboNode* title_element = select_first(block, title_selector);
    if (title_element == nullptr) continue;
    std::string title = element_text(title_element);
    if (title.empty()) continue;
    // link_selector already required an href, so the fallback is there only to unwrap the
    // optional.
    add_hit(hits, std::string(attribute(link, "href").value_or("")), std::move(title),
            first_text(block, snippet_selector));
  }
  return hits;
}

EngineRequest duckduckgo_request(const EngineSites& sites, const SearchOptions& options) {
  EngineRequest request{.address = sites.duckduckgo + "/html/",
                        .pairs = {{"q", options.query}},
                        .headers = browser_headers(options)};
  if (options.locale) {
    // The region goes before the language, the reverse of a locale's order: region "AT" and
    // language "de" give "at-de". A locale without a region sends no "kl" at all.
    if (const auto region = region_part(*options.locale)) {
      request.pairs.emplace_back(
          "kl", to_lower(*region) + "-" + to_lower(language_part(*options.locale)));
    }
  }
  // Any setting other than off and strict sends no "kp".
  if (options.safesearch == SafeSearch::off) request.pairs.emplace_back("kp", "-2");
  if (options.safesearch == SafeSearch::strict) request.pairs.emplace_back("kp", "1");
  return request;
}

EngineRequest bing_request(const EngineSites& sites, const SearchOptions& options) {
  EngineRequest request{
      .address = sites.bing + "/search",
      .pairs = {{"q", options.query}, {"adlt", std::string(wire_name(options.safesearch))}},
      .headers = browser_headers(options)};
  // Unlike the DuckDuckGo request, this one passes the locale on whole, whether or not it has a
  // region.
  if (options.locale) request.pairs.emplace_back("mkt", *options.locale);
  // The client hints always describe Chrome 137 on macOS, whichever browser the query chose.
  request.headers.insert(
      request.headers.end(),
      {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
       {"Sec-Fetch-Dest", "document"},
       {"Sec-Fetch-Mode", "navigate"},
       {"Sec-Fetch-Site", "none"},
       {"Sec-Fetch-User", "?1"},
       {"Upgrade-Insecure-Requests", "1"},
       {"sec-ch-ua",
        "\"Google Chrome\";v=\"137\", \"Chromium\";v=\"137\", \"Not/A)Brand\";v=\"24\""},
       {"sec-ch-ua-mobile", "?0"},
       {"sec-ch-ua-platform", "\"macOS\""}});
  return request;
}

EngineRequest brave_request(const EngineSites& sites, const SearchOptions& options) {
  EngineRequest request{.address = sites.brave + "/search",
                        .pairs = {{"q", options.query}, {"source", "web"}},
                        .headers = browser_headers(options)};
  // The safe search setting travels in a cookie here, not among the query pairs.
  request.headers.push_back({"Cookie", "safesearch=" + std::string(wire_name(options.safesearch))});
  return request;
}

EngineResult search_duckduckgo(const EngineContext& context, const SearchOptions& options,
                               std::stop_token cancel) {
  // The lambda supplies the configured domain, which duckduckgo_hits needs to recognize redirect
  // links; the other two hits functions take only the page and are passed directly.
  return search_html(context, duckduckgo_request(context.sites, options), cancel,
                     [&](std::string_view html) {
                       return duckduckgo_hits(html, context.sites.duckduckgo_domain);
                     });
}

EngineResult search_bing(const EngineContext& context, const SearchOptions& options,
                         std::stop_token cancel) {
  return search_html(context, bing_request(context.sites, options), cancel, bing_hits);
}

EngineResult search_brave(const EngineContext& context, const SearchOptions& options,
                          std::stop_token cancel) {
  return search_html(context, brave_request(context.sites, options), cancel, brave_hits);
}

}  // namespace vorlik::services::web
