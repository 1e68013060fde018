#pragma once

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "commands/ipc_types.hpp"
#include "core/error.hpp"
#include "core/json_text.hpp"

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

// A value already written as compact JSON text (`write_json_text`): the form of answers that
// grow with the user's data, which the window receives without a document built or read back.
using WrittenJson = ipc::FramedText;

using Reply = Arg<std::variant<Json, WrittenJson>>;

// Answers with `value` written straight into text.
template <typename V>
WrittenJson written_answer(const V& value) {
  return {write_json_text(value)};
}

// Answers with the text `write` appends: a list the repository writes row by row, so that no
// list of records is held on the way.
template <typename Write>
Reply written_text(Write&& write) {
  std::string text(ipc::kAnswerHeadRoom, ' ');
  TRY(write(text));
  return WrittenJson{std::move(text), ipc::kAnswerHeadRoom};
}

// Refuses the call with a plain text.
inline std::unexpected<Rejection> reject_text(std::string text) {
  return std::unexpected(Rejection::text(std::move(text)));
}

// The one place a handler's outcome answers the call.
inline void answer(Call& call, Reply reply) {
  if (!reply) return call.responder.reject(std::move(reply.error().value));
  if (auto* written = std::get_if<WrittenJson>(&*reply)) {
    return call.responder.resolve_text(std::move(*written));
  }
  call.responder.resolve(std::get<Json>(std::move(*reply)));
}

}  // namespace vorlik::commands
