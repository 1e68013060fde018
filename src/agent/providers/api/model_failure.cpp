/*
 * Turns HTTP failures and plain reply messages into the one error type that retries judge by kind,
 * keeping the message text as it came.
 */
#include "agent/providers/api/model_failure.hpp"

#include <utility>

namespace vorlik::agent {
namespace {

ModelFailure model_failure(const HttpError& error) {
  switch (error.kind) {
    case HttpFailure::cancelled:
      return ModelFailure::cancelled;
    case HttpFailure::deadline:
      return ModelFailure::timeout;
    case HttpFailure::transport:
      break;
  }
  // Reached for a transport failure only; a fault of none ends in the general transport kind.
  switch (error.fault) {
    case TransportFault::unreachable:
      return ModelFailure::unreachable;
    case TransportFault::interrupted:
      return ModelFailure::interrupted;
    case TransportFault::none:
      break;
  }
  return ModelFailure::transport;
}

}  // namespace

ModelCallError reply_error(std::string message) {
  return ModelCallError{.message = std::move(message)};
}

// Status and retry_after_ms stay unset, which leaves retries the kind to go by.
ModelCallError model_call_error(HttpError error) {
  const ModelFailure kind = model_failure(error);
  return ModelCallError{.message = std::move(error.message), .kind = kind};
}

}  // namespace vorlik::agent
