#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "core/http_client.hpp"

namespace vorlik::agent {

// How a model call failed, so retries judge the failure without reading its message: the reply's
// own words (an unsuccessful status, an error the provider streamed, a reply we cannot read); the
// server could not be reached; the connection broke or the stream ended before its end marker;
// another failure of the exchange; the wait for the response timed out; the streamed reply went
// quiet for longer than the idle bound; or the caller cancelled.
enum class ModelFailure { reply, unreachable, interrupted, transport, timeout, stalled, cancelled };

// Why a model call failed. `status` is set when the provider answered with an unsuccessful
// status, so retries can judge the status itself rather than numbers that happen to appear in
// the message; `retry_after_ms` is its Retry-After header, also written into the message.
struct ModelCallError {
  std::string message;
  std::optional<std::uint16_t> status;
  std::optional<std::uint64_t> retry_after_ms;
  ModelFailure kind = ModelFailure::reply;
};

template <typename T>
using ModelExpected = Expected<T, ModelCallError>;

// The provider's reply, or what we read of it, was wrong: judged by its words.
ModelCallError reply_error(std::string message);

// An HTTP failure as a model call's, its message unchanged.
ModelCallError model_call_error(HttpError error);

}  // namespace vorlik::agent
