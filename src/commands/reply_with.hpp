#pragma once

#include <utility>

#include "commands/call.hpp"
#include "core/error.hpp"

namespace vorlik::commands {

// Resolves the call with `to_json` of the value (null for a Result<void>), or rejects it with
// the {status, message} of the error.
template <typename T, typename ToJson>
void reply_with(Call& call, Result<T> result, ToJson to_json) {
  if (!result) return call.responder.reject(app_error_to_invoke_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    call.responder.resolve(to_json());
  } else {
    call.responder.resolve(to_json(std::move(*result)));
  }
}

}  // namespace vorlik::commands
