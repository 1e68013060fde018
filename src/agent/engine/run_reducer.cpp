/*
 * Folds a run's updates into its state, then writes and publishes that state. An update first
 * finds or creates its step, then the visitor `Apply` changes it and the step gets a new change
 * number. A flush writes the state as JSON once, saves that text when a save is due and it differs
 * from the last one saved, and publishes a snapshot with the same text. `state.steps`,
 * `step_texts` and `step_index` describe the same steps by position and must grow together.
 * Snapshots and JSON buffers are reused only when nobody else holds them.
 */
#include "agent/engine/run_reducer.hpp"

#include <fmt/format.h>

#include <atomic>

#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_records.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

// The mark also tells apply_tool_event that a log line still announces an open call.
constexpr std::string_view kToolStartMark = "→";
constexpr std::string_view kToolDoneMark = "✓";
// A tool's failure is a result beginning "Error: ".
constexpr std::string_view kToolFailedMark = "✗";

// Appends within the cap; past it, what fits ends with the marker and the text takes no more
// pieces until it is reset. False when the text was left as it was.
bool capped_append(std::string& text, std::size_t& count, std::string_view piece) {
  // The marker at the end serves as the closed flag, so clearing the text is enough to open it
  // again.
  if (text.ends_with(kTruncationMarker)) return false;
  // A stored text counted by init_reducer_state may already be over the cap; the comparison keeps
  // the unsigned subtraction from wrapping.
  const std::size_t room = count < kLiveTextCap ? kLiveTextCap - count : 0;
  const std::size_t piece_chars = count_scalars(piece);
  if (piece_chars <= room) {
    text += piece;
    count += piece_chars;
    return true;
  }
  // The marker needs room as well: with 100 characters left and a marker of 10, 90 of the piece
  // are kept. With less room than the marker needs, none of the piece is.
  const std::size_t keep = room > kTruncationMarkerChars ? room - kTruncationMarkerChars : 0;
  text += prefix_within_scalars(piece, keep);
  text += kTruncationMarker;
  count += keep + kTruncationMarkerChars;
  return true;
}

// Replaces the text and its count together. An over-long text ends up exactly at the cap, marker
// included, and so takes no later deltas.
void set_capped(std::string& text, std::size_t& count, std::string text_in) {
  const std::size_t chars = count_scalars(text_in);
  if (chars <= kLiveTextCap) {
    text = std::move(text_in);
    count = chars;
    return;
  }
  text = std::string(prefix_within_scalars(text_in, kLiveTextCap - kTruncationMarkerChars));
  text += kTruncationMarker;
  count = kLiveTextCap;
}

// Keeps the newest `kStepLogLines` lines of a step. `open_tool_calls` refers to lines by index, so
// dropping the front line must shift the step's entries as well.
void push_log(ReducerState& reducer, std::size_t position, std::string line) {
  auto& logs = reducer.state.steps[position].logs;
  logs.push_back(std::move(line));
  if (logs.size() <= kStepLogLines) return;
  logs.erase(logs.begin());
  auto& open = reducer.open_tool_calls;
  // The map is ordered by position, then call id, so the empty id finds the step's first entry and
  // the loop stops at the next step.
  for (auto it = open.lower_bound({position, std::string()});
       it != open.end() && it->first.first == position;) {
    // Index 0 was the dropped line, so its call is forgotten and its result will get a line of its
    // own. An entry at 3 becomes 2.
    if (it->second == 0) {
      it = open.erase(it);
    } else {
      --it->second;
      ++it;
    }
  }
}

// An event without a result announces a call and adds a line; one with a result ends the call and
// changes that line's mark, so a call normally takes one line.
void apply_tool_event(ReducerState& reducer, std::size_t position, ToolEvent event) {
  if (event.input && reducer.tracker) observe_tool_use(*reducer.tracker, event.name, *event.input);
  auto& logs = reducer.state.steps[position].logs;
  if (!event.result) {
    const std::string arguments = event.input ? to_json_text(*event.input) : "{}";
    push_log(reducer, position,
             fmt::format("{} {}({})", kToolStartMark, event.name,
                         prefix_within_scalars(arguments, kToolPreviewChars)));
    // Read after push_log, so the index is right even when a line was dropped. Without a call id a
    // result could not be matched, so nothing is noted.
    if (!event.call_id.empty()) {
      reducer.open_tool_calls[{position, event.call_id}] = logs.size() - 1;
    }
    return;
  }
  const std::string_view end_mark =
      event.result->starts_with("Error: ") ? kToolFailedMark : kToolDoneMark;
  auto announced = reducer.open_tool_calls.find({position, event.call_id});
  // Never announced, already ended, or its line has been dropped: the end is logged by name alone.
  if (announced == reducer.open_tool_calls.end()) {
    push_log(reducer, position, fmt::format("{} {}", end_mark, event.name));
    return;
  }
  // Copied out first, since erasing the entry invalidates the iterator.
  const std::size_t line_at = announced->second;
  reducer.open_tool_calls.erase(announced);
  if (line_at < logs.size() && logs[line_at].size() > 2 &&
      logs[line_at].starts_with(kToolStartMark)) {
    // Only the mark changes: "→ bash({})" becomes "✓ bash({})", arguments kept.
    logs[line_at] = std::string(end_mark) + logs[line_at].substr(kToolStartMark.size());
  }
}

// The position of the update's step, creating it when the update may: a step start, or any
// update for "<known step>#<suffix>", which takes its provider, model and effort from that step.
std::optional<std::size_t> find_or_create_step(ReducerState& reducer, const RunUpdate& update) {
  const std::string& id = update_step_id(update);
  if (auto found = reducer.step_index.find(id); found != reducer.step_index.end()) {
    return found->second;
  }
  // Points into `state.steps`, so it must not be used after the push_back below, which may move
  // the steps.
  const records::RunStep* parent = nullptr;
  if (const std::size_t hash = id.find('#'); hash != std::string::npos) {
    auto found = reducer.step_index.find(id.substr(0, hash));
    if (found != reducer.step_index.end()) parent = &reducer.state.steps[found->second];
  }
  const auto* started = std::get_if<StepStarted>(&update);
  // An update other than a start, for an unknown id without a known parent, creates nothing and is
  // dropped by apply_run_update.
  if (!started && !parent) return std::nullopt;

  records::RunStep step;
  step.id = id;
  step.agent_name = started && started->name ? *started->name : id;
  step.title = step.agent_name;
  step.provider = started && started->provider ? *started->provider
                  : parent                     ? parent->provider
                                               : records::ProviderKind::claude;
  step.model = started && started->model ? *started->model : parent ? parent->model : "";
  // The effort is doubly optional: absent, or given but empty. The empty one falls back to the
  // parent's here, and Apply then sets it as given.
  if (started && started->effort && started->effort->has_value()) {
    step.effort = *started->effort;
  } else if (parent) {
    step.effort = parent->effort;
  }
  step.status = "pending";
  reducer.state.steps.push_back(std::move(step));
  // Every step needs its entry here at the same position, or the texts would be counted for the
  // wrong step.
  reducer.step_texts.emplace_back();
  const std::size_t position = reducer.state.steps.size() - 1;
  reducer.step_index[id] = position;
  return position;
}

// Changes one step according to the kind of update. The result, which apply_run_update passes on,
// is true for a step's start and end and for a whole output, and false for streamed text, resets,
// logs and tool events.
struct Apply {
  ReducerState& reducer;
  std::size_t position;
  // Cleared by a piece of text that a capped text does not take.
  bool step_changed = true;

  records::RunStep& step() { return reducer.state.steps[position]; }
  StepTexts& texts() { return reducer.step_texts[position]; }

  bool operator()(StepStarted& u) {
    auto& s = step();
    if (u.name) {
      // Copied first and moved second; the other way round the agent's name would be empty.
      s.agent_name = *u.name;
      s.title = std::move(*u.name);
    }
    if (u.provider) s.provider = *u.provider;
    if (u.model) s.model = std::move(*u.model);
    if (u.effort) s.effort = *u.effort;
    s.status = "running";
    s.iteration = u.iteration;
    // A later iteration keeps the time of the first start.
    if (!s.started_at) s.started_at = now_millis();
    // A repeated step starts with empty texts but keeps its logs. Replacing the StepTexts drops
    // its change number too, which apply_run_update sets anew afterwards.
    if (u.iteration > 1) {
      s.output.clear();
      s.thought.clear();
      texts() = StepTexts{};
    }
    reducer.state.active_step_id = s.id;
    return true;
  }
  bool operator()(OutputDelta& u) {
    step_changed = capped_append(step().output, texts().output, u.text);
    return false;
  }
  bool operator()(OutputReset&) {
    step().output.clear();
    texts().output = 0;
    // The kept JSON is good only while the text grows at its end, so every replacement or clearing
    // must reset it.
    reset_json_string(texts().output_json);
    return false;
  }
  bool operator()(ThoughtDelta& u) {
    step_changed = capped_append(step().thought, texts().thought, u.text);
    return false;
  }
  bool operator()(ThoughtReset&) {
    step().thought.clear();
    texts().thought = 0;
    reset_json_string(texts().thought_json);
    return false;
  }
  bool operator()(LogLine& u) {
    push_log(reducer, position, std::move(u.line));
    return false;
  }
  bool operator()(ToolEventUpdate& u) {
    apply_tool_event(reducer, position, std::move(u.event));
    return false;
  }
  bool operator()(OutputSet& u) {
    set_capped(step().output, texts().output, std::move(u.text));
    reset_json_string(texts().output_json);
    return true;
  }
  bool operator()(StepFinished& u) {
    auto& s = step();
    s.status = u.ok ? "done" : "error";
    // Written even when the update has no error, so an earlier one does not survive.
    s.error = std::move(u.error);
    s.usage = std::move(u.usage);
    s.ended_at = now_millis();
    return true;
  }
};

// True when `held` may be written over: no one else holds it, and whoever held it last has
// finished reading it.
template <typename T>
bool held_alone(const std::shared_ptr<T>& held) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer cannot see a fence's ordering, so under it every snapshot is a fresh copy.
  (void)held;
  // Makes every caller take its path for memory that is still in use.
  return false;
#else
  if (!held || held.use_count() > 1) return false;
  // The count is read without ordering; the fence makes the last holder's reads come before the
  // writes that follow.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
#endif
}

// The change numbers that belong to a full copy of the state, for comparison when that copy is
// reused.
std::vector<std::uint64_t> steps_changed_at(const ReducerState& reducer) {
  std::vector<std::uint64_t> changed_at;
  changed_at.reserve(reducer.step_texts.size());
  for (const auto& texts : reducer.step_texts) changed_at.push_back(texts.changed_at);
  return changed_at;
}

// Writes the state over an older copy of it, copying only the steps changed since that copy:
// the steps that stream nothing (finished, or with their texts at the cap) are the bulk of a
// long run's state.
void copy_changed_steps(ReducerState& reducer, PublishedState& older) {
  auto& into = *older.state;
  auto& from = reducer.state;
  // Every field but the steps, copied whole; the steps are moved aside meanwhile.
  auto kept_steps = std::move(into.steps);
  // With the steps out of both states, the assignment copies only the small fields; the reducer's
  // own steps go back right after it.
  auto steps = std::move(from.steps);
  into = from;
  from.steps = std::move(steps);
  into.steps = std::move(kept_steps);

  // Entries added by the resize have the number 0 without having been copied, so they are copied
  // whatever their number says.
  const std::size_t copied_before = into.steps.size();
  into.steps.resize(from.steps.size());
  older.steps_changed_at.resize(from.steps.size());
  for (std::size_t i = 0; i < from.steps.size(); ++i) {
    const auto changed_at = reducer.step_texts[i].changed_at;
    // A copy with numbers 4 and 7 against current ones of 4 and 9 takes over the second step only.
    if (i < copied_before && older.steps_changed_at[i] == changed_at) continue;
    into.steps[i] = from.steps[i];
    older.steps_changed_at[i] = changed_at;
  }
}

// A snapshot of the state, in the memory of the one published before last when nothing else
// holds that any more.
SharedRunState copy_for_snapshot(ReducerState& reducer) {
  auto& reused = reducer.retired;
  if (held_alone(reused.state)) {
    copy_changed_steps(reducer, reused);
  } else {
    reused = {std::make_shared<records::AgentRunState>(reducer.state), steps_changed_at(reducer)};
  }
  // The new snapshot becomes `published` and the previous one `retired`, so the two take turns and
  // the one just handed out is never written over next.
  std::swap(reused, reducer.published);
  return reducer.published.state;
}

}  // namespace

ReducerState init_reducer_state(records::AgentRunState state, std::shared_ptr<LiveRun> live_run,
                                std::shared_ptr<db::Db> db, std::shared_ptr<ChangeTracker> tracker,
                                PumpTimings timings) {
  ReducerState reducer;
  // Runs before the state is moved away below, and counts the texts a resumed state already has so
  // that the cap covers them too.
  for (std::size_t i = 0; i < state.steps.size(); ++i) {
    const auto& step = state.steps[i];
    reducer.step_index[step.id] = i;
    reducer.step_texts.push_back(
        {.output = count_scalars(step.output), .thought = count_scalars(step.thought)});
  }
  reducer.state = std::move(state);
  reducer.live_run = std::move(live_run);
  reducer.db = std::move(db);
  reducer.tracker = std::move(tracker);
  reducer.timings = timings;
  return reducer;
}

void flush_run_state(ReducerState& reducer, bool force) {
  const auto now = reducer.clock();
  const bool due =
      force || !reducer.last_saved ||
      (now > *reducer.last_saved && now - *reducer.last_saved > reducer.timings.save_interval);
  // Written once for the save and every channel of the run and its ancestors.
  const std::string& text = write_live_run_state(reducer);
  if (due && (!reducer.saved || text != *reducer.saved)) {
    if (auto saved = save_run(*reducer.db, reducer.state, text); !saved) {
      log_line("agent", "save_run failed: {}", saved.error().message);
    } else {
      // Shares the text rather than copying it; as a second holder it also keeps
      // write_live_run_state from writing over it. After a failed save it stays unchanged, so the
      // next due flush tries again.
      reducer.saved = reducer.written;
    }
  }
  // Set after a failed or skipped save as well, so failures are not retried at every flush. The
  // clock is read again so that the time spent saving does not count.
  if (due) reducer.last_saved = reducer.clock();
  // Publishing happens at every flush, whether or not a save was due.
  publish_run_event(*reducer.live_run, StateSnapshot{copy_for_snapshot(reducer)}, reducer.written);
}

const std::string& write_live_run_state(ReducerState& reducer) {
  const auto& steps = reducer.state.steps;
  if (!held_alone(reducer.written)) {
    // The current text is still held by a channel or as `saved`, so the one before it is tried,
    // and a new string is made only if that is held too.
    std::swap(reducer.written, reducer.written_before);
    if (!held_alone(reducer.written)) reducer.written = std::make_shared<std::string>();
  }
  std::string& out = *reducer.written;
  // Clearing keeps the capacity, which is the gain from reusing the string. The returned reference
  // is good only until the next call.
  out.clear();
  append_json_record_with(out, reducer.state, [&](std::string_view key, std::string& into) {
    // False leaves the field to the ordinary writer; true means that the value has been written
    // here.
    if (key != "steps") return false;
    into += '[';
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) into += ',';
      auto& texts = reducer.step_texts[i];
      append_json_record_with(into, steps[i], [&](std::string_view field, std::string& text) {
        if (field == "output") {
          // Long texts go through their kept JSON, so the part already escaped need not be done
          // again at each flush.
          append_growing_json_string(text, texts.output_json, steps[i].output);
        } else if (field == "thought") {
          append_growing_json_string(text, texts.thought_json, steps[i].thought);
        } else {
          return false;
        }
        return true;
      });
    }
    into += ']';
    return true;
  });
  return out;
}

bool apply_run_update(ReducerState& reducer, RunUpdate update) {
  // Comes before the visit, which moves fields out of the update.
  auto position = find_or_create_step(reducer, update);
  if (!position) return false;
  Apply apply{reducer, *position};
  // The visitor is passed as an lvalue, so its `step_changed` can be read afterwards.
  const bool forced = std::visit(apply, update);
  // Each change takes a number not used before, so equal numbers mean equal steps. A delta refused
  // by a full text takes none, and its step is not copied again.
  if (apply.step_changed) reducer.step_texts[*position].changed_at = ++reducer.step_changes;
  return forced;
}

}  // namespace vorlik::agent
