#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/error.hpp"
#include "core/shared_text.hpp"
#include "ipc/host.hpp"

namespace vorlik::ipc {

using Json = nlohmann::ordered_json;

// How a call ends: resolved with a value, or rejected with one.
// A text that begins `from` bytes into its string.
struct FramedText {
  std::string text;
  std::size_t from = 0;

  std::string_view view() const { return std::string_view(text).substr(from); }
  bool empty() const { return view().empty(); }
};

struct Answer {
  bool ok = true;
  Json value;
  // The value already written as compact JSON text, handed on as it stands so that nothing reads
  // a large answer back; when not empty it is the value, and `value` stays null. The bytes before
  // its start are room where the envelope it is sent in writes its head.
  FramedText text;
};

// The room a long answer's text leaves in front of its value, so that its envelope's head
// (`{"id":…,"ok":true,"value":` for the window) is written there and the value is not copied.
inline constexpr std::size_t kAnswerHeadRoom = 64;

// The answer's value as compact JSON text, appended to `out`.
void append_answer_value(std::string& out, const Answer& answer);

// The answer's value between `head` and `tail`, written in place around its text when the room
// in front holds the head, and written anew otherwise.
FramedText frame_answer(Answer answer, std::string_view head, std::string_view tail);

// Answers one call exactly once. A responder dropped unanswered rejects its call,
// so a page never waits for an answer that cannot come.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  // Resolves with a value already written as compact JSON text (what is before its start is room
  // for the envelope's head).
  void resolve_text(FramedText text);
  void reject(Json value);

 private:
  void answer(Answer answer);
  Sink sink_;
};

// A per-call stream to the page that made the call. `send` never blocks, keeps
// order, and fails once that page is gone. Dropping the last reference ends the
// stream, and the page sees the end after every earlier message.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual Result<void> send(Json message) = 0;
  // The same message already written as compact JSON text. Channels that carry text hand it on
  // as it is; by default it is read back into a value.
  virtual Result<void> send_text(std::string message);
  // The same for a message whose body others hold too (a run state goes to every channel of the
  // run and its parents): channels that keep text keep the shared body rather than a copy of it
  // until they have written it. By default it is joined into one text.
  virtual Result<void> send_shared(SharedText message);
};

// Turns the `channel` argument of a call into the stream it names.
using ChannelOpener = std::function<Result<std::shared_ptr<Channel>>(const Json& reference)>;

// One call from the front end, as the shell delivers it.
struct Call {
  std::string name;
  Json args = Json::object();
  std::shared_ptr<Window> window;  // the window that made the call
  Responder responder;
  ChannelOpener open_channel;
};

// The window-boundary form of an error: exactly {status, message}.
Json app_error_to_invoke_error(const AppError& error);

}  // namespace vorlik::ipc
