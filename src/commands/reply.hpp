#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "commands/ipc_types.hpp"
#include "core/error.hpp"

namespace vorlik::commands {

// Resolves the call with the value, or rejects it with the {status, message} of the error.
inline void reply(Call& call, Result<Json> result) {
  if (result) return call.responder.resolve(std::move(*result));
  call.responder.reject(app_error_to_invoke_error(result.error()));
}

// The same for a handler's record, written for the window by `to_json` (called without an
// argument for a Result<void>).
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

// A list of records as a JSON array, in order.
template <typename T, typename ToJson>
Json json_array(const std::vector<T>& records, ToJson to_json) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace vorlik::commands
