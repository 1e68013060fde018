#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

// Absolute web addresses as libcurl's URL parser reads them: scheme lower-cased, dot segments
// resolved, the host in its ASCII form.
namespace vorlik::services::web {

struct WebUrl {
  std::string scheme;
  // Empty when the address has none; an IPv6 address keeps its brackets.
  std::string host;
  std::string path;
  std::optional<std::string> query;
  // The whole address written anew, fragment included.
  std::string text;
};

// The parser's description of the fault when `text` is no absolute address.
Result<WebUrl> parse_web_url(std::string_view text);

// The key under which the metasearch fuses hits: the lower-cased host, the path without trailing
// "/" and the query without tracking parameters. None for an address that is not http(s), has
// no host or does not parse.
std::optional<std::string> canonical_url(std::string_view url);

}  // namespace vorlik::services::web
