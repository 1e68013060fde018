/*
 * Plays a chat provider for tests: replies are scripted up front, and each matching POST consumes
 * the oldest one, or a copy of the fallback once the queue is empty. The loopback server does the
 * sending and the recording, while the mutex guards the queue and the fallback against the test
 * thread. The free functions build stream text and cut it into chunks for those replies.
 */
#include "fakes/fake_chat_provider.hpp"

namespace vorlik::testing {

FakeChatProvider::FakeChatProvider(std::string prefix) : prefix_(std::move(prefix)) {
  // The path is a regular expression, so the default prefix gives "/v1/.*". The route is in place
  // before the server starts.
  server_.routes().Post(prefix_ + "/.*", [this](const httplib::Request&,
                                                httplib::Response& response) { answer(response); });
  server_.start();
}

void FakeChatProvider::push(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void FakeChatProvider::always(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(reply);
}

std::vector<json> FakeChatProvider::request_bodies() const {
  std::vector<json> bodies;
  // Parsing throws if a recorded body is not JSON.
  for (const RecordedRequest& request : requests()) bodies.push_back(json::parse(request.body));
  return bodies;
}

void FakeChatProvider::answer(httplib::Response& response) {
  // The reply is taken out under the lock but sent after its release, so a slow or stalled reply
  // does not block push() or other requests.
  std::optional<ScriptedReply> next;
  {
    std::lock_guard lock(mutex_);
    if (!replies_.empty()) {
      next = std::move(replies_.front());
      replies_.pop_front();
    } else {
      next = fallback_;
    }
  }
  if (!next) {
    response.status = 500;
    response.set_content("no scripted reply", "text/plain");
    return;
  }
  response.status = next->status;
  for (const auto& [name, value] : next->headers) response.set_header(name, value);
  // Joined before the switch, since the complete case moves the chunks away.
  std::string all;
  for (const std::string& chunk : next->chunks) all += chunk;
  switch (next->ending) {
    case ScriptedReply::Ending::complete:
      server_.reply_in_chunks(response, std::move(next->chunks), next->gap, next->content_type);
      return;
    case ScriptedReply::Ending::stall:
      server_.reply_then_stall(response, std::move(all), next->content_type);
      return;
    case ScriptedReply::Ending::close:
      // Announces 1024 bytes more than it sends: a 10-byte body is declared as 1034, so the client
      // sees it cut short.
      server_.reply_then_close(response, all, all.size() + 1024, next->content_type);
      return;
  }
}

std::string sse_data(const json& event) {
  // dump() escapes line breaks inside strings, so the event stays on one data line.
  return "data: " + event.dump() + "\n\n";
}

// `size` must be above zero, or the loop never advances. "abcdefg" by 3 gives "abc", "def", "g";
// empty text gives no pieces.
std::vector<std::string> pieces_of(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.emplace_back(text.substr(at, size));
  return pieces;
}

// Gives one piece more than there are offsets: "abcdefg" at {2, 5} becomes "ab", "cde", "fg". An
// offset equal to the length leaves an empty last piece; one beyond it makes substr throw.
std::vector<std::string> cut_at(std::string_view text, std::vector<std::size_t> offsets) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (const std::size_t offset : offsets) {
    pieces.emplace_back(text.substr(from, offset - from));
    from = offset;
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

std::string openai_stream(const std::vector<json>& events, bool done) {
  std::string stream;
  for (const json& event : events) stream += sse_data(event);
  if (done) stream += "data: [DONE]\n\n";
  return stream;
}

json text_delta(std::string_view text, std::optional<std::string_view> finish) {
  json choice{{"index", 0}, {"delta", {{"content", text}}}};
  // Without a finish reason the key is still present, as null.
  choice["finish_reason"] = finish ? json(*finish) : json(nullptr);
  return {{"choices", json::array({choice})}};
}

json tool_call_delta(std::optional<int> index, std::string_view id, std::string_view name,
                     std::string_view arguments) {
  json fragment{{"type", "function"}, {"function", {{"arguments", arguments}}}};
  // An index of 0 is written; only an unset one is left out, as are an empty id and name, while
  // empty arguments stay.
  if (index) fragment["index"] = *index;
  if (!id.empty()) fragment["id"] = id;
  if (!name.empty()) fragment["function"]["name"] = name;
  return {{"choices",
           json::array({{{"index", 0}, {"delta", {{"tool_calls", json::array({fragment})}}}}})}};
}

json finish_event(std::string_view reason) {
  return {{"choices",
           json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", reason}}})}};
}

json usage_event(double prompt, double completion) {
  return {{"choices", json::array()},
          {"usage",
           {{"prompt_tokens", prompt},
            {"completion_tokens", completion},
            {"total_tokens", prompt + completion}}}};
}

}  // namespace vorlik::testing
