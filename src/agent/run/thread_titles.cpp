/*
 * Gives a thread a title written by a model: the texts are compacted into a prompt, the reply is
 * cleaned down to one short line, and the result is stored. An attempt first asks the database
 * whether the thread still wants an automatic title, and gives up quietly when a step fails or its
 * stop is requested. A run can make two attempts, one from the request and conversation alone and
 * a follow-up that adds the answer. The follow-up waits on the first one's future, so the two do
 * not overlap and the second eligibility check comes after the first attempt has ended.
 */
#include "agent/run/thread_titles.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/log.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "core/wait.hpp"
#include "db/repos/threads.hpp"
#include "services/afm.hpp"

namespace vorlik::agent {
namespace {

// Both limits count Unicode scalars, not bytes, so a title of 70 accented letters fits although it
// takes more than 70 bytes.
constexpr std::size_t kTitleInputChars = 2000;
constexpr std::size_t kTitleChars = 70;
constexpr std::string_view kInstructions =
    "Name this coding-assistant thread. Return only a concise title, no markdown, no quotes, no "
    "punctuation-only wrapper. Use 3-8 words. Preserve important product or technical nouns.";
constexpr std::string_view kGuide =
    "A concise 3-8 word thread title. Preserve important product or technical nouns. No quotes, "
    "no markdown.";

// The values index the pattern list in title_regex, so a new entry must take the same position in
// both.
enum class TitleRegex {
  open_fence,
  close_fence,
  title_field,
  list_marks,
  quotes,
  tail,
  spaces,
  last_word
};

// Compiled on first use, once even if two title tasks arrive together. A pattern that does not
// compile makes value() throw there.
const Regex& title_regex(TitleRegex which) {
  // Never destroyed: a title task runs on its own thread and may still be cleaning a reply while
  // the process exits.
  static const std::vector<Regex>& compiled = *new std::vector<Regex>([] {
    // In the order of TitleRegex. The title pattern uses the delimiter "re" because its own )"
    // would end a plain raw string early.
    const std::string_view patterns[] = {
        R"((?i)^```(?:\w+)?\s*)",
        R"((?i)\s*```$)",
        R"re((?i)"title"\s*:\s*"([^"]+)")re",
        R"(^[-*#\d.)\s]+)",
        "^[\"'“”‘’]+|[\"'“”‘’]+$",
        R"([.!?:;,\s]+$)",
        R"(\s+)",
        R"(\s+\S*$)",
    };
    std::vector<Regex> regexes;
    for (auto pattern : patterns) regexes.push_back(Regex::compile(pattern).value());
    return regexes;
  }());
  return compiled[static_cast<std::size_t>(which)];
}

// Cuts out the first match and joins what stands on either side. Without a match, or when the
// search fails, the text comes back unchanged.
std::string replace_first(TitleRegex which, std::string_view text) {
  auto found = title_regex(which).find(text);
  if (!found || !*found) return std::string(text);
  const RegexSpan span = (*found)->span();
  return fmt::format("{}{}", text.substr(0, span.begin), text.substr(span.end));
}

std::string replace_every(TitleRegex which, std::string_view text, std::string_view with) {
  auto replaced = title_regex(which).replace_all(text, with);
  return replaced ? std::move(*replaced) : std::string(text);
}

// The request is always included, while a blank conversation or answer is left out with its
// heading. Each part is compacted separately, so a long conversation cannot push out the request.
std::string title_prompt(std::string_view request, std::string_view conversation,
                         std::string_view answer) {
  std::vector<std::string> parts;
  if (!trim(conversation).empty())
    parts.push_back(fmt::format("Conversation so far:\n{}", compact_title_input(conversation)));
  parts.push_back(fmt::format("Latest user request:\n{}", compact_title_input(request)));
  if (!trim(answer).empty())
    parts.push_back(fmt::format("Assistant result:\n{}", compact_title_input(answer)));
  return fmt::format("{}", fmt::join(parts, "\n\n"));
}

}  // namespace

std::string compact_title_input(std::string_view text) {
  // White space is collapsed before counting, so indentation and blank lines do not use up the
  // limit.
  const std::string collapsed(trim(replace_every(TitleRegex::spaces, text, " ")));
  if (count_scalars(collapsed) <= kTitleInputChars) return collapsed;
  // The cut may fall just after a space, hence the second trim. The "…" comes on top of the limit,
  // so the result can be 2001 characters long.
  return fmt::format("{}…", trim(prefix_within_scalars(collapsed, kTitleInputChars)));
}

// For a fenced reply holding {"title": "Fix login flow."}, the fences go first, the title field
// yields Fix login flow. and the tail pattern drops the full stop, leaving Fix login flow.
std::string clean_title(std::string_view reply) {
  std::string text(trim(reply));
  text = replace_first(TitleRegex::open_fence, text);
  text = replace_first(TitleRegex::close_fence, text);
  text = std::string(trim(text));
  if (auto field = title_regex(TitleRegex::title_field).find(text); field && *field)
    text = std::string((*field)->group(text, 1).value_or(""));
  std::string title;
  // Takes the first line that still has text once its list marks are gone: with "-" on one line
  // and "2. Fix parser" on the next, the first becomes empty and the title is "Fix parser".
  for (std::string_view rest = text; title.empty() && !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // On the last line end is npos, and npos + 1 wraps to 0, which would hand back the same text
    // again, so rest is emptied instead.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    title = std::string(trim(replace_first(TitleRegex::list_marks, line)));
  }
  // Quotes go before the tail: in "Title." the full stop is only at the end once the closing quote
  // is removed.
  title = replace_every(TitleRegex::quotes, title, "");
  title = replace_first(TitleRegex::tail, title);
  // A closing quote the trailing punctuation hid ("Title".) goes too.
  title = replace_every(TitleRegex::quotes, title, "");
  title = std::string(trim(replace_every(TitleRegex::spaces, title, " ")));
  if (count_scalars(title) > kTitleChars) {
    title = std::string(prefix_within_scalars(title, kTitleChars));
    // Drops the last white space and whatever follows it, so a word split by the cut disappears. A
    // single word longer than the limit has no white space to match and stays cut at 70.
    title = std::string(trim(replace_first(TitleRegex::last_word, title)));
  }
  return title;
}

void generate_thread_title(const std::shared_ptr<db::Db>& db, const std::string& thread_id,
                           std::string_view request, std::string_view conversation,
                           std::string_view answer, std::stop_token cancel) {
  auto eligible = db::thread_wants_auto_title(*db, thread_id);
  if (!eligible || !*eligible) return;
  // The whole attempt is bounded: the limit cancels a sidecar still running.
  std::stop_source limit;
  // A stop already requested on cancel runs the callback right here. Both callbacks refer to
  // limit, so it must stay declared before them and be destroyed after them.
  std::stop_callback forward(cancel, [&limit] { limit.request_stop(); });
  std::stop_callback process_ends(process_end_token(), [&limit] { limit.request_stop(); });
  std::stop_source attempt_over;
  auto timer = start_thread("title-limit", [&limit, over = attempt_over.get_token()] {
    if (interruptible_sleep(kTitleTimeLimit, over)) limit.request_stop();
  });
  // Without the timer nothing would bound the attempt, so none is made.
  if (!timer) return;
  // Declared after timer and therefore destroyed before it: on each return below, the timer's
  // sleep is told to end before timer itself goes away.
  struct EndsTimer {
    std::stop_source& over;
    ~EndsTimer() { over.request_stop(); }
  } ends_timer{attempt_over};
  const std::string prompt = title_prompt(request, conversation, answer);
  if (!services::probe_afm_availability() || limit.stop_requested()) return;
  auto reply = services::generate_with_afm(kInstructions, prompt, kGuide, limit.get_token());
  // A reply that arrives after the stop is discarded rather than stored.
  if (!reply || limit.stop_requested()) return;
  const std::string title = clean_title(*reply);
  // A reply of nothing but fences or punctuation cleans down to an empty string, which must not
  // become the title.
  if (trim(title).empty()) return;
  (void)db::store_auto_title(*db, thread_id, title);
}

std::shared_future<void> start_title_task(std::shared_ptr<db::Db> db, std::string thread_id,
                                          std::string request, std::string conversation,
                                          std::stop_token cancel) {
  // The task owns its strings, because generate_thread_title only views them and the caller may be
  // gone by then.
  auto task = start_task("thread-title", [db = std::move(db), thread_id = std::move(thread_id),
                                          request = std::move(request),
                                          conversation = std::move(conversation), cancel] {
    generate_thread_title(db, thread_id, request, conversation, "", cancel);
  });
  if (!task) {
    // When the task cannot be started, an already completed future is returned, so a follow-up
    // waiting on it goes on at once.
    std::promise<void> none;
    none.set_value();
    return none.get_future().share();
  }
  return task->share();
}

void start_follow_up_title(std::shared_future<void> first, const std::shared_ptr<LiveRun>& run,
                           std::shared_ptr<db::Db> db, std::string thread_id, std::string request,
                           std::string conversation, std::string answer) {
  // The task shares ownership of the scope, so the token passed on below stays backed by it after
  // this function returns, without holding the run.
  auto scope = std::make_shared<CancelScope>(run->cancel.token());
  auto task = start_task(
      "thread-title", [first = std::move(first), scope, db = std::move(db),
                       thread_id = std::move(thread_id), request = std::move(request),
                       conversation = std::move(conversation), answer = std::move(answer)] {
        // A default-constructed future has no state to wait for, and calling get() on it would be
        // undefined.
        if (first.valid()) {
          try {
            first.get();
          } catch (...) {
            // The first attempt's end is all that matters, however it ended.
          }
        }
        generate_thread_title(db, thread_id, request, conversation, answer, scope->token());
      });
  (void)task;
}

}  // namespace vorlik::agent
