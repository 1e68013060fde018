#pragma once

#include <gumbo.h>

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/http_client.hpp"

// One web address as plain text a model can read: HTML reduced to headings, paragraphs and list
// items; JSON and plain text as they are.
namespace vorlik::services::web {

inline constexpr std::size_t kReadableBodyLimit = 2'000'000;
// Elements this deep below the converted one stand as " […] ".
inline constexpr std::size_t kReadableDepthLimit = 256;

// Appends the readable text of `element` and everything below it.
void html_to_text(const GumboNode* element, std::string& out);

// The whole reduction of a page: "# " and its title, then its body, lines cleaned up.
std::string readable_html(std::string_view html);

// The readable text, or a failure message without "Error: ". `peers` limits where the request
// (and each redirect) may connect; a stop request abandons it at once ("request failed: aborted").
Result<std::string> fetch_readable(const HttpClient& client, std::string_view url,
                                   PeerAddresses peers, std::stop_token cancel);

}  // namespace vorlik::services::web
