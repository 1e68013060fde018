/*
 * Looks up embedded front-end files by path and inflates them in one call into a buffer sized from
 * the asset's recorded length.
 */
#include "shell/assets.hpp"

#include <zlib.h>

namespace vorlik::shell {

const EmbeddedAsset* find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : embedded_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> inflate_asset(const EmbeddedAsset& asset) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper, not a zlib one.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return fail(500, "Cannot inflate asset");
  // One spare byte, so an empty file still gives zlib room to report the stream's end.
  std::string out(asset.size + 1, '\0');
  stream.next_in = const_cast<Bytef*>(asset.gzipped.data());
  stream.avail_in = static_cast<uInt>(asset.gzipped.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  // Both tests are needed: with size 10 the buffer has 11 bytes, so a stream of 11 can end
  // normally and only the count reveals the mismatch.
  const bool complete = status == Z_STREAM_END && stream.total_out == asset.size;
  // Runs before either return, so zlib's state is freed on failure too.
  inflateEnd(&stream);
  if (!complete) return fail(500, "Corrupt asset " + std::string(asset.path));
  out.resize(asset.size);
  return out;
}

std::string_view content_security_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: vorlik-preview:; font-src 'self' data:; "
         "connect-src 'self'; frame-src vorlik-preview:; object-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

}  // namespace vorlik::shell
