/*
 * Resolves the Location of a redirect with libcurl's URL parser and tells whether it stays on the
 * same origin. One handle holds both addresses in turn, so the first origin has to be read before
 * the second address replaces it. A parse failure, or a scheme other than http or https on either
 * side, gives no target at all.
 */
#include "core/http_redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vorlik {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the part before `curl_free` releases libcurl's buffer. A part the address lacks also
// gives nothing, which `redirect_target` relies on to notice an unwritten port.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(CURLU* url) {
  auto scheme = url_part(url, CURLUPART_SCHEME);
  auto host = url_part(url, CURLUPART_HOST);
  // With the default port filled in, an https address without a port equals the same one with 443.
  auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  // Scheme and host ignore case but `Origin` compares bytes, so both are lowered first.
  std::ranges::transform(*scheme, scheme->begin(), [](unsigned char c) { return std::tolower(c); });
  std::ranges::transform(*host, host->begin(), [](unsigned char c) { return std::tolower(c); });
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

}  // namespace

std::optional<RedirectTarget> redirect_target(std::string_view from_url,
                                              std::string_view location) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string from(from_url);
  if (curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto from_origin = origin_of(url.get());
  // Setting a second address on the handle resolves it against the first, as a relative
  // Location must be.
  const std::string to(location);
  if (to.empty() || curl_url_set(url.get(), CURLUPART_URL, to.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto to_origin = origin_of(url.get());
  auto resolved = url_part(url.get(), CURLUPART_URL);
  if (!from_origin || !to_origin || !resolved) return std::nullopt;
  std::string authority = to_origin->host;
  // Asked without the default-port flag, so 8443 is shown when written, while a plain https
  // address shows its host alone.
  if (url_part(url.get(), CURLUPART_PORT)) authority += ":" + to_origin->port;
  return RedirectTarget{.url = std::move(*resolved),
                        .authority = std::move(authority),
                        .same_origin = *from_origin == *to_origin};
}

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace vorlik
