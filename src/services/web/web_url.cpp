/*
 * Splits absolute addresses with libcurl's URL parser and derives from them the key under which
 * equal hits meet. parse_web_url copies each part out of a curl handle that lives only for the
 * call, so the result owns all its text. canonical_url builds on it and adds its own limits on
 * scheme and host, then normalises path and query.
 */
#include "services/web/web_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/text.hpp"
#include "core/url_text.hpp"

namespace vorlik::services::web {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  // curl allocates the part and the caller must release it with curl_free, hence the copy into a
  // string first. A part the address lacks comes back as an error code and so as none.
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// Matches whole names with case: "utm_source" is dropped, "UTM_SOURCE" stays.
bool is_tracking_parameter(std::string_view name) {
  static constexpr std::string_view names[] = {"utm_source", "utm_medium",  "utm_campaign",
                                               "utm_term",   "utm_content", "gclid",
                                               "fbclid",     "msclkid"};
  return std::ranges::find(names, name) != std::end(names);
}

}  // namespace

Result<WebUrl> parse_web_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return fail(500, "out of memory");
  // curl needs a terminated string, which a string_view does not promise.
  const std::string owned(text);
  // The flag admits schemes this libcurl cannot transfer, so a caller must check the scheme
  // itself. No default scheme is set, so "example.com" alone is refused.
  if (const CURLUcode code =
          curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return fail(400, curl_url_strerror(code));
  }
  WebUrl parsed;
  parsed.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  // The ASCII conversion can fail, for one in a libcurl built without IDN support; the host is
  // then taken as written.
  parsed.host = url_part(url.get(), CURLUPART_HOST, CURLU_PUNYCODE)
                    .or_else([&] { return url_part(url.get(), CURLUPART_HOST); })
                    .value_or("");
  parsed.path = url_part(url.get(), CURLUPART_PATH).value_or("");
  parsed.query = url_part(url.get(), CURLUPART_QUERY);
  parsed.text = url_part(url.get(), CURLUPART_URL).value_or(owned);
  return parsed;
}

std::optional<std::string> canonical_url(std::string_view url) {
  const auto parsed = parse_web_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty())
    return std::nullopt;
  std::string key = to_lower(parsed->host);
  std::string_view path = parsed->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  key += path;
  std::string query;
  // Decoding and encoding again gives different escapes of the same text one spelling, and lets an
  // escaped tracking name be recognised.
  for (const auto& [name, value] : form_decode_pairs(parsed->query.value_or(""))) {
    if (is_tracking_parameter(name)) continue;
    if (!query.empty()) query += '&';
    query += form_encode_part(name) + "=" + form_encode_part(value);
  }
  if (!query.empty()) key += "?" + query;
  return key;
}

}  // namespace vorlik::services::web
