#pragma once

#include <expected>
#include <string>
#include <utility>

#include "commands/ipc_types.hpp"
#include "core/error.hpp"

namespace vorlik::commands {

// How a refused call reaches the window: an error as its {status, message}, or a plain text
// (argument errors and the shell's own refusals), exactly as the front end receives it.
struct Rejection {
  Rejection(const AppError& error) : value(app_error_to_invoke_error(error)) {}  // NOLINT

  static Rejection text(std::string text) { return Rejection(Json(std::move(text))); }

  Json value;

 private:
  explicit Rejection(Json value) : value(std::move(value)) {}
};

// What argument readers and handlers give back; `TRY` passes an AppError or a Rejection on.
template <typename T>
using Arg = Expected<T, Rejection>;
using Reply = Arg<Json>;

// Refuses the call with a plain text.
inline std::unexpected<Rejection> reject_text(std::string text) {
  return std::unexpected(Rejection::text(std::move(text)));
}

// The one place a handler's outcome answers the call.
inline void answer(Call& call, Reply reply) {
  if (reply) return call.responder.resolve(std::move(*reply));
  call.responder.reject(std::move(reply.error().value));
}

}  // namespace vorlik::commands
