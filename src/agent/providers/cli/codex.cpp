/*
 * Runs a step as one Codex turn and turns what the server reports into calls on the step's sinks
 * and a final outcome. run_codex_step settles the model, tier and instructions, obtains the shared
 * server and hands them on in a CodexTurnRequest; Turn then starts a thread, opens its route,
 * starts the turn and reads events until one ends it. The order matters, since turn/start needs
 * the thread id and an interrupt needs both ids. Errors carry an admitted flag, which decides
 * whether exec may still run the step or it has to fail.
 */
#include "agent/providers/cli/codex.hpp"

#include <fmt/format.h>

#include <utility>

#include "agent/providers/cli/cli_json.hpp"
#include "agent/providers/cli/codex_home.hpp"
#include "agent/providers/cli/codex_models.hpp"
#include "agent/providers/cli/codex_usage.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// 8 x 1024 x 1024 = 8,388,608. The MiB figure below only feeds the error text, so the two have to
// change together.
constexpr std::size_t kMaxOutputBytes = 8'388'608;
constexpr int kMaxOutputMiB = 8;
// Limits the silence between two events, not the length of the turn: it starts anew with each
// event received, so a turn that keeps reporting can run for hours.
constexpr Clock::duration kTurnIdle = 15min;
constexpr int kTurnIdleMinutes = 15;

std::string_view sandbox_of(bool read_only) {
  return read_only ? "read-only" : "danger-full-access";
}

// The members "thread/start" and "turn/start" share.
void add_choices(json& params, const CodexTurnRequest& turn) {
  if (turn.effort) {
    params["effort"] = *turn.effort;
    params["modelReasoningEffort"] = *turn.effort;
  }
  if (turn.service_tier) params["serviceTier"] = *turn.service_tier;
}

// `work` on a task of its own, given up when the run is cancelled first (none then); the task
// finishes on its own and what it made stays for others (a started server waits in its slot).
template <typename T, typename F>
std::optional<Result<T>> unless_cancelled(const char* name, std::stop_token cancel, F work) {
  // Shared with the task, which may outlive this call: after a cancel it still sets the event when
  // its work is done.
  auto done = std::make_shared<Event>();
  auto task = start_task(name, [work = std::move(work), done]() mutable {
    Result<T> result = work();
    done->set();
    return result;
  });
  // A task that could not start is an error inside the optional, so callers can tell it from the
  // empty optional of a cancel.
  if (!task) return Result<T>(std::unexpected(std::move(task).error()));
  if (done->wait(cancel, no_deadline) == WaitStatus::stopped) return std::nullopt;
  return task->get();
}

// Good for one run: the ids, route and output belong to a single turn, and success moves the
// output away. It keeps references to the request and its sinks, so both must outlive it.
class Turn {
 public:
  explicit Turn(const CodexTurnRequest& turn) : turn_(turn), sinks_(*turn.sinks) {}

  Expected<CodexTurnSuccess, CodexTurnError> run() {
    CodexAppServer& server = *turn_.server;
    json thread_params = {{"cwd", turn_.cwd},
                          {"model", turn_.model},
                          {"sandbox", sandbox_of(turn_.read_only)},
                          {"approvalPolicy", "never"}};
    if (turn_.base_instructions) thread_params["baseInstructions"] = *turn_.base_instructions;
    add_choices(thread_params, turn_);
    auto started = request(server, "thread/start", std::move(thread_params), turn_.cancel);
    if (!started) return refused(std::move(started).error(), false);
    const auto thread_id = text_field(object_member(*started, "thread"), "id");
    if (!thread_id) return failure("codex thread/start returned no thread id", false);
    thread_id_ = *thread_id;
    // Registered before turn/start, so the turn's first notifications already find a queue under
    // this thread id.
    auto route = register_route(server, thread_id_, turn_.read_only);
    if (!route) return failure(std::move(route).error().message, false);
    route_ = std::move(*route);

    json turn_params = {
        {"threadId", thread_id_},
        {"input", {{{"type", "text"}, {"text", turn_.prompt}, {"text_elements", json::array()}}}},
        {"model", turn_.model}};
    add_choices(turn_params, turn_);
    auto admitted = request(server, "turn/start", std::move(turn_params), turn_.cancel);
    // A plain error answer is taken to mean that no turn started, and exec may take over. A
    // timeout leaves that unknown, so refused() reports it as admitted.
    if (!admitted) return refused(std::move(admitted).error(), true);
    const auto turn_id = text_field(object_member(*admitted, "turn"), "id");
    // The turn was accepted, but without its id it cannot be interrupted, so the whole server is
    // stopped instead.
    if (!turn_id) {
      stop(server);
      return failure("codex turn/start returned no turn id", true);
    }
    turn_id_ = *turn_id;
    return stream();
  }

 private:
  using Outcome = Expected<CodexTurnSuccess, CodexTurnError>;

  std::unexpected<CodexTurnError> failure(std::string message, bool admitted,
                                          bool cancelled = false) const {
    return std::unexpected(CodexTurnError{std::move(message), admitted ? output_ : std::string(),
                                          admitted, cancelled});
  }

  // A failed request: one given up (a line half-written, a time limit passed) stops the server;
  // a "turn/start" given up so may have started the turn.
  std::unexpected<CodexTurnError> refused(AppServerError error, bool turn_start) const {
    if (error.abandoned) stop(*turn_.server);
    return failure(std::move(error.message), turn_start && error.abandoned,
                   turn_.cancel.stop_requested());
  }

  // The server keeps an interrupted turn's commands running until their thread is archived.
  std::unexpected<CodexTurnError> interrupted(std::string message, bool cancelled = false) {
    interrupt_turn(*turn_.server, thread_id_, turn_id_, *route_);
    archive_thread(*turn_.server, thread_id_);
    return failure(std::move(message), true, cancelled);
  }

  Outcome stream() {
    while (true) {
      // Looked at before each event, so a cancel gets through even while events keep coming.
      if (turn_.cancel.stop_requested()) return interrupted("aborted", true);
      auto event = route_->receive(turn_.cancel, deadline_after(kTurnIdle));
      if (!event) {
        switch (event.error()) {
          case ChannelError::stopped:
            return interrupted("aborted", true);
          case ChannelError::timed_out:
          case ChannelError::full:
            return interrupted(fmt::format(
                "codex: no events for {} minutes — stopped the hung turn", kTurnIdleMinutes));
          case ChannelError::closed:
            break;
        }
        return failure("codex app-server event route closed", true);
      }
      if (const auto* exited = std::get_if<RouteExited>(&*event)) {
        // The server's output is gone, so it is stopped and the next start makes a new one.
        stop(*turn_.server);
        return failure(exited->message, true);
      }
      const auto& note = std::get<RouteNotification>(*event);
      const auto about = event_turn_id(note.params);
      // Events of another turn on this thread are skipped; those that name no turn are let
      // through, as the route already limits them to this thread.
      if (about && *about != turn_id_) continue;
      if (auto ended = handle(note)) return std::move(*ended);
    }
  }

  // The turn's end when this notification ends it.
  std::optional<Outcome> handle(const RouteNotification& note) {
    const json& params = note.params;
    if (note.method == "item/agentMessage/delta") {
      const std::string delta = text_field(params, "delta").value_or("");
      // Tested before the append, so the text built from deltas stays within the limit and can
      // still be returned as the partial answer: at 8,388,600 bytes a delta of 8 is kept and one
      // of 9 ends the turn.
      if (output_.size() + delta.size() > kMaxOutputBytes) return too_long();
      output_ += delta;
      sinks_.output(delta);
    } else if (note.method == "item/reasoning/summaryTextDelta") {
      const auto delta = text_field(params, "delta");
      if (delta && !delta->empty()) sinks_.thought(*delta);
    } else if (note.method == "item/reasoning/summaryPartAdded") {
      sinks_.thought_reset();
    } else if (note.method == "item/started" || note.method == "item/completed") {
      return item(params, note.method == "item/completed");
    } else if (note.method == "thread/tokenUsage/updated") {
      // Each step has a thread of its own, so the thread's total is the step's usage; `last` is
      // only the latest of the step's model calls.
      const json& reported = object_member(params, "tokenUsage");
      if (reported.is_object()) {
        // With total null and last filled in, last is read; with neither present keep_usage gets a
        // null pointer.
        const auto total = reported.find("total");
        const auto last = reported.find("last");
        const json* candidate = total != reported.end() && !total->is_null() ? &*total
                                : last != reported.end()                     ? &*last
                                                                             : nullptr;
        keep_usage(candidate);
      }
    } else if (note.method == "turn/completed") {
      const auto usage = params.is_object() ? params.find("usage") : params.end();
      if (params.is_object() && usage != params.end()) keep_usage(&*usage);
      return completed(params);
    } else if (note.method == "error") {
      const std::string message =
          text_field(object_member(params, "error"), "message").value_or("codex turn error");
      const auto retry = params.is_object() ? params.find("willRetry") : params.end();
      // Only a JSON true counts as a retry; a missing flag or the text "true" ends the turn.
      if (params.is_object() && retry != params.end() && *retry == true) {
        sinks_.log(fmt::format("codex retrying after error: {}", message));
      } else {
        return interrupted(message);
      }
    }
    return std::nullopt;
  }

  std::optional<Outcome> item(const json& params, bool completed) {
    const json& item = object_member(params, "item");
    if (!item.is_object()) return std::nullopt;
    const std::string type = text_field(item, "type").value_or("item");
    // The step's own prompt comes back as a user message: no tool was called.
    if (type == "reasoning" || type == "userMessage") return std::nullopt;
    if (type == "agentMessage") {
      if (!completed) {
        sinks_.output_reset();
      } else if (auto text = text_field(item, "text")) {
        if (text->size() > kMaxOutputBytes) return too_long();
        // The finished text replaces what the deltas built up, so the last completed message
        // becomes the answer: after "Hel" and "lo", a completed "Hello." leaves just "Hello.".
        output_ = std::move(*text);
      }
      return std::nullopt;
    }
    // The result tells the two events of an item apart: absent at the start, an empty text at the
    // end. An item without a type is named codex:item.
    sinks_.tool(ToolEvent{.call_id = id_text(item),
                          .name = "codex:" + type,
                          .result = completed ? std::optional<std::string>("") : std::nullopt,
                          .input = item});
    return std::nullopt;
  }

  void keep_usage(const json* report) {
    // A report that yields nothing leaves the last usage that could be read.
    if (auto read = read_token_usage(report)) usage_ = std::move(read);
  }

  Outcome too_long() {
    return interrupted(fmt::format("codex output exceeded the {} MiB safety limit", kMaxOutputMiB));
  }

  // Ends the turn by its reported status. On failed and interrupted the server has already ended
  // the turn, so failure() is enough; a missing, unfinished or unknown status leaves that open, so
  // the turn is interrupted first.
  Outcome completed(const json& params) {
    const json& turn = object_member(params, "turn");
    const auto status = text_field(turn, "status");
    if (status == "completed") {
      return CodexTurnSuccess{usage_with_cost(turn_.model, usage_, turn_.service_tier),
                              std::move(output_)};
    }
    if (status == "failed") {
      return failure(
          text_field(object_member(turn, "error"), "message").value_or("codex turn failed"), true);
    }
    if (status == "interrupted") {
      // Counts as a cancel only if this run asked for one; otherwise the step fails.
      return failure("codex turn was interrupted", true, turn_.cancel.stop_requested());
    }
    if (!status || status == "inProgress") {
      return interrupted(fmt::format("codex emitted turn/completed with invalid status {}",
                                     status.value_or("missing")));
    }
    return interrupted(fmt::format("codex emitted unknown turn status {}", *status));
  }

  const CodexTurnRequest& turn_;
  const StepSinks& sinks_;
  std::string thread_id_;
  std::string turn_id_;
  // Null until the thread exists, so interrupted() may be called only after run() has set it. Its
  // destruction with the Turn removes the thread's route.
  std::unique_ptr<CodexRoute> route_;
  std::string output_;
  std::optional<records::StepUsage> usage_;
};

}  // namespace

Expected<CodexTurnSuccess, CodexTurnError> run_app_server_turn(const CodexTurnRequest& turn) {
  return Turn(turn).run();
}

StepOutcome run_codex_step(const StepRequest& request, const StepSinks& sinks) {
  const std::string model = request.model.empty()
                                ? request.settings->providers[ProviderKind::codex].model
                                : request.model;
  const std::string_view instructions = trim(request.system_prompt);
  CodexTurnRequest turn{
      .cancel = request.cancel,
      .sinks = &sinks,
      .cwd = path_to_text(request.repo_root),
      .model = model,
      .read_only = request.read_only,
      .base_instructions =
          instructions.empty() ? std::nullopt : std::optional<std::string>(instructions),
      .effort = codex_effort_name(request.effort, model),
      .prompt = request.prompt,
  };
  const Environment login_env = request.login_env ? *request.login_env : Environment{};
  if (request.read_only) {
    if (const auto temp = codex_home_in_temp(*request.settings, login_env)) {
      sinks.log(fmt::format(
          "⚠ Codex cannot run commands in this read-only step: its home lies in the temporary "
          "folder {}, where Codex will not set up its sandbox. Keep Vorlik's database outside {}.",
          path_to_text(*temp), path_to_text(*temp)));
    }
  }
  // A listing that fails or lacks the model leaves the tier unset and the step goes on without it;
  // only a cancel ends the step here.
  if (request.fast) {
    // The closure holds its own copies of the environment and the settings handle, since after a
    // cancel it may run longer than this function.
    auto listed = unless_cancelled<std::vector<CodexModel>>(
        "codex-models", request.cancel, [settings = request.settings, login_env] {
          return list_codex_models(*settings, login_env);
        });
    if (!listed) return StepCancelled{};
    if (*listed) {
      for (const CodexModel& listed_model : **listed) {
        if (listed_model.id != model) continue;
        turn.service_tier = listed_model.service_tier;
        break;
      }
    }
  }

  auto server = unless_cancelled<CodexServerHandle>(
      "codex-start", request.cancel, [settings = request.settings, login_env] {
        return start_codex_app_server(*settings, login_env);
      });
  // Three results meet here: a cancel during the start, a failed start, which is not admitted and
  // so leads to exec, and the result of the turn itself.
  Expected<CodexTurnSuccess, CodexTurnError> result =
      !server    ? std::unexpected(CodexTurnError{"aborted", {}, false, true})
      : !*server ? std::unexpected(CodexTurnError{(*server).error().message, {}, false, false})
                 : [&] {
                     turn.server = **server;
                     return run_app_server_turn(turn);
                   }();
  if (result) return StepCompleted{std::move(result->usage), std::move(result->output)};
  CodexTurnError& error = result.error();
  // Tested before the admitted flag, so a cancelled step neither counts as failed nor starts exec.
  if (error.cancelled || request.cancel.stop_requested()) {
    return StepCancelled{std::move(error.partial_output)};
  }
  // The turn may already have run commands or changed files, so it is not repeated.
  if (error.admitted) {
    return StepFailed{fmt::format("codex app-server turn failed: {}", error.message)};
  }
  sinks.log(fmt::format("app-server failed before turn admission ({}); falling back to codex exec",
                        error.message));
  return run_codex_exec(request, sinks, model, turn.service_tier);
}

}  // namespace vorlik::agent
