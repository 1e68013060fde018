/*
 * Carries a call's answer to its sink and writes answers out as JSON text. A Responder holds the
 * sink until the first answer; resolve, resolve_text, reject, the destructor and move assignment
 * all end in answer(), which empties the sink. frame_answer and append_answer_value then turn an
 * Answer into text, and Channel's default methods pass send_shared to send_text to send.
 */
#include "ipc/call.hpp"

#include <utility>

#include "core/json.hpp"

namespace vorlik::ipc {

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  // The call held so far is rejected before its sink is replaced, or its page would wait forever.
  // Self-assignment must not reject.
  if (this != &other) {
    if (sink_) answer({false, Json("Command was dropped without an answer")});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) answer({false, Json("Command was dropped without an answer")});
}

void Responder::resolve(Json value) {
  answer({true, std::move(value)});
}

void Responder::resolve_text(FramedText text) {
  answer({true, nullptr, std::move(text)});
}

void Responder::reject(Json value) {
  answer({false, std::move(value)});
}

void Responder::answer(Answer answer) {
  if (!sink_) return;
  // Emptied before the sink runs, so a second answer, even from inside the sink, finds nothing to
  // call.
  auto sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

void append_answer_value(std::string& out, const Answer& answer) {
  // A resolve_text whose text is empty falls through to its null value and writes `null`.
  if (answer.text.empty()) {
    out += to_json_text(answer.value);
  } else {
    out += answer.text.view();
  }
}

FramedText frame_answer(Answer answer, std::string_view head, std::string_view tail) {
  if (!answer.text.empty() && head.size() <= answer.text.from) {
    // With `from` 64 and a head of 26 bytes, the head fills bytes 38 to 63 and the result begins
    // at 38. The value itself does not move.
    const std::size_t from = answer.text.from - head.size();
    answer.text.text.replace(from, head.size(), head);
    answer.text.text += tail;
    return {std::move(answer.text.text), from};
  }
  FramedText framed;
  framed.text.reserve(head.size() + answer.text.view().size() + tail.size());
  framed.text += head;
  append_answer_value(framed.text, answer);
  framed.text += tail;
  return framed;
}

Json app_error_to_invoke_error(const AppError& error) {
  Json out = Json::object();
  out["status"] = error.status;
  out["message"] = error.message;
  return out;
}

Result<void> Channel::send_text(std::string message) {
  // Parsed without exceptions: bad text comes back discarded and becomes an error result.
  Json value = Json::parse(message, nullptr, false);
  if (value.is_discarded()) return fail(500, "JSON error: a channel message did not read back");
  return send(std::move(value));
}

Result<void> Channel::send_shared(SharedText message) {
  return send_text(std::move(message).into_string());
}

}  // namespace vorlik::ipc
