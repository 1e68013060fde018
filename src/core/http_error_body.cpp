/*
 * Drains a failed response chunk by chunk under one deadline fixed at the start, so a slow server
 * cannot stretch the wait, and decodes the text only after the cut.
 */
#include "core/http_error_body.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace vorlik {

HttpResult<std::string> read_error_body(HttpResponse& response, std::stop_token cancel,
                                        std::size_t max_bytes, Clock::duration bound) {
  const Deadline deadline = deadline_after(bound);
  std::string kept;
  for (;;) {
    auto chunk = response.next_chunk(cancel, deadline);
    if (!chunk) {
      if (chunk.error().kind == HttpFailure::deadline) {
        return std::unexpected(
            HttpError{HttpFailure::deadline, "timed out reading error response"});
      }
      return std::unexpected(std::move(chunk).error());
    }
    if (!*chunk) break;
    // Cannot wrap, because the loop ends as soon as kept reaches max_bytes. With a maximum of 8, 5
    // kept bytes leave room for 3.
    const std::size_t room = max_bytes - kept.size();
    kept.append(**chunk, 0, std::min(room, (*chunk)->size()));
    if (kept.size() == max_bytes) {
      kept += "...[truncated]";
      break;
    }
  }
  return decode_utf8_lossy(kept);
}

}  // namespace vorlik
