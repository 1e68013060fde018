#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::shell {

// One file of the built front end, compressed at build time.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::string_view mime;
  std::span<const unsigned char> gzipped;
  std::size_t size;  // inflated
};

// Defined by the generated source of the build.
std::span<const EmbeddedAsset> embedded_assets();

// The asset for a request path; "/" and "" mean "/index.html". Null when none.
const EmbeddedAsset* find_asset(std::string_view path);

Result<std::string> inflate_asset(const EmbeddedAsset& asset);

// The page's Content-Security-Policy: only the app's own origin, and the preview scheme in frames.
std::string_view content_security_policy();

}  // namespace vorlik::shell
