#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "commands/ipc_types.hpp"
#include "core/error.hpp"
#include "core/json_shape.hpp"

namespace vorlik::commands {

// Resolves the call with the value, or rejects it with the {status, message} of the error.
inline void reply(Call& call, Result<Json> result) {
  if (result) return call.responder.resolve(std::move(*result));
  call.responder.reject(app_error_to_invoke_error(result.error()));
}

// The same for a handler's record or list of records, written from its declaration.
template <typename T>
void reply(Call& call, Result<T> result) {
  if (!result) return reply(call, std::unexpected(std::move(result).error()));
  reply(call, Json(to_json_value(*result)));
}

// The same for an answer made by `to_json` (called without an argument for a Result<void>).
template <typename T, typename ToJson>
void reply(Call& call, Result<T> result, ToJson to_json) {
  if (!result) return reply(call, std::unexpected(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    reply(call, Json(to_json()));
  } else {
    reply(call, Json(to_json(std::move(*result))));
  }
}

// JSON null once the work is done.
inline void reply_done(Call& call, const Result<void>& result) {
  if (!result) return reply(call, std::unexpected(result.error()));
  call.responder.resolve(nullptr);
}

}  // namespace vorlik::commands
