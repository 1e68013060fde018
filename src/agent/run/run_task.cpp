/*
 * Carries one admitted message from its start to its stored end. run_agent_task wraps run_turn,
 * which prepares the run, drives the flow and walks the kAfterReply stages; these share an Ending
 * and pass a failure on by putting it in the outcome's reply. A run ends as an answer, a refusal
 * before it had a reply, a failed or cancelled reply, or a crash. On each of these ways the
 * wrapper tells the receipt, frees the thread in the registry and only then tries again to write a
 * terminal row.
 */
#include "agent/run/run_task.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <thread>

#include "agent/changes/change_tracker.hpp"
#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_records.hpp"
#include "agent/run/flow_resolution.hpp"
#include "agent/run/thread_titles.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "services/artifacts_store.hpp"
#include "services/artifacts_versions.hpp"
#include "services/uploads.hpp"

namespace vorlik::agent {
namespace {

// The first text is kept in the run's state and on its steps; the second goes out with the
// RunError event.
constexpr std::string_view kCrashError = "The agent task crashed unexpectedly.";
constexpr std::string_view kCrashEvent =
    "The agent task crashed unexpectedly. The run was stopped safely.";

// A cancel can show in the run's flag or in its cancel source, and either one counts.
bool run_was_cancelled(const LiveRun& run) {
  return run.cancelled.load() || run.cancel.cancelled();
}

// Closes the run only. Steps still marked as running are left alone, so the failing paths call
// finish_running_steps as well.
void close_state(records::AgentRunState& state, std::string status,
                 std::optional<std::string> error) {
  state.status = std::move(status);
  state.error = std::move(error);
  state.active_step_id.reset();
  state.ended_at = now_millis();
}

// Saves a terminal state that is not a stored answer and tells the window, or says why not.
Result<void> save_and_publish(LiveRun& run, db::Db& db, const records::AgentRunState& state,
                              AppError failure) {
  // The caller gets a failure whether or not the save works; a failed save keeps the status and
  // adds its own message to the text.
  if (auto saved = save_run(db, state); !saved) {
    return fail(failure.status,
                fmt::format("{}; additionally failed to persist terminal run state: {}",
                            failure.message, saved.error().message));
  }
  publish_run_event(run, StateSnapshot{share_run_state(state)});
  return std::unexpected(std::move(failure));
}

// The prompt "Fix it" with a.png and b.txt becomes "Fix it", a blank line, "# Attached files", "-
// a.png" and "- b.txt". This whole text is what gets stored as the user's message.
std::string prompt_with_attachments(std::string_view prompt,
                                    const std::vector<std::string>& attachments) {
  if (attachments.empty()) return std::string(prompt);
  std::string lines;
  for (const auto& attachment : attachments) {
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("- {}", attachment);
  }
  return fmt::format("{}\n\n# Attached files\n{}", prompt, lines);
}

// What the run needs from its preparation to its end. run_turn owns it, and the stages after the
// reply work on it by reference.
struct Prepared {
  db::Thread thread;
  db::Project project;
  std::string prompt;
  std::string transcript;
  TitleTask title_task;
  std::filesystem::path artifacts_dir;
  // The project's repository, or its artifacts folder when it has none.
  std::filesystem::path work_root;
  std::shared_ptr<ChangeTracker> tracker;
  // Empty when the snapshot could not be taken. record_artifacts moves it out, so it serves one
  // call.
  std::optional<services::ArtifactSnapshot> snapshot;
  std::filesystem::path uploads_dir;
};

// Takes the thread and project out of the plan and leaves the road, flow and refusal for run_turn.
// A failure here comes before any run state is made, so it reaches the window as a RunError
// without a state of its own.
Result<Prepared> prepare_run(const LiveRun& run, const RunResources& resources,
                             const RunRequest& request, RunPlan& plan, MessageReceipt* receipt) {
  db::Db& db = *resources.db;
  Prepared prepared;
  prepared.thread = std::move(plan.thread);
  prepared.project = std::move(plan.project);

  // Checked before the attachments are added, so files with a blank prompt are still an empty
  // message.
  const std::string_view trimmed = trim(request.prompt);
  if (trimmed.empty()) return fail(400, "Empty message.");
  prepared.prompt = prompt_with_attachments(trimmed, request.attachments);

  // Read before the new message is saved. Otherwise the transcript would hold the prompt that the
  // run also gets separately.
  const auto history = TRY(db::load_thread_messages(db, request.thread_id));
  prepared.transcript = history_transcript(history);
  auto saved = save_user_message(db, db::NewMessage{.thread_id = request.thread_id,
                                                    .role = "user",
                                                    .content = prepared.prompt,
                                                    .id = request.message_id});
  // Told as soon as the save is decided, so whoever waits on the receipt isn't held up by the work
  // below. A failure must be told before the return, since the wrapper's later call carries none.
  if (receipt != nullptr) {
    receipt->tell(saved ? std::nullopt : std::optional<AppError>(saved.error()));
  }
  if (!saved) return std::unexpected(saved.error());
  TRY(db::touch_thread_row(db, request.thread_id));
  // Shares the run's cancel token, so cancelling the run reaches the title task too.
  prepared.title_task = start_title_task(resources.db, request.thread_id, prepared.prompt,
                                         prepared.transcript, run.cancel.token());

  const settings::EffectiveSettings& settings = *resources.settings;
  prepared.artifacts_dir =
      TRY(services::ensure_artifacts_dir(settings.designs_dir, prepared.project.id));
  prepared.work_root = prepared.project.repo_path
                           ? std::filesystem::path(*prepared.project.repo_path)
                           : prepared.artifacts_dir;
  // Taken before the flow is driven, so that edits made by the run can be told from what was
  // already there.
  prepared.tracker =
      capture_change_baseline(request.thread_id, run.run_id, prepared.work_root, resources.db,
                              resources.login_env ? *resources.login_env : Environment{});
  // A failed snapshot doesn't stop the run; only the attribution of artifacts to it is given up.
  auto snapshot = services::snapshot_artifacts(settings.designs_dir, prepared.project.id);
  if (snapshot) {
    prepared.snapshot = std::move(*snapshot);
  } else {
    log_line("artifacts",
             "failed to snapshot artifacts before run {}; skipping artifact attribution: {}",
             run.run_id, snapshot.error().message);
  }
  prepared.uploads_dir = TRY(
      services::ensure_uploads_dir(settings.uploads_dir, prepared.project.id, request.thread_id));
  return prepared;
}

// Uses up the snapshot, so it may run once per run. Its two callers are on separate paths:
// end_unresolved, or the artifact versions stage.
std::vector<services::RunArtifactRecord> record_artifacts(const LiveRun& run,
                                                          const RunResources& resources,
                                                          Prepared& prepared) {
  return services::record_run_artifact_versions(services::RecordRunArtifactsInput{
      .root = resources.settings->designs_dir,
      .project_id = prepared.project.id,
      .thread_id = prepared.thread.id,
      .run_id = run.run_id,
      .db = resources.db,
      .before = std::move(prepared.snapshot),
  });
}

// Flow resolution refused the run before it had a state of its own. The row is written before
// the changes and artifact versions that point at it.
Result<void> end_unresolved(LiveRun& run, const RunResources& resources, const RunRequest& request,
                            Prepared& prepared, AppError failure) {
  // A state already published is carried on. Without one, a "Run setup" state is made so that the
  // refusal has a row to be stored in.
  auto state = latest_run_snapshot(run);
  if (!state) {
    state = new_run_state(run.run_id, run.thread_id, "Run setup", "error");
    state->flow_id = request.flow_id;
  }
  close_state(*state, "error", failure.message);
  finish_running_steps(*state, "error", failure.message);
  // Moves the failure away, so its message had to be copied into the state and the steps first.
  auto ended = save_and_publish(run, *resources.db, *state, std::move(failure));
  record_run_changes(*prepared.tracker);
  (void)record_artifacts(run, resources, prepared);
  return ended;
}

// Closes the state as done, stores it with the answer and publishes only after that, so the window
// isn't shown an answer the database refused.
Result<void> store_answer(LiveRun& run, const RunResources& resources, const Prepared& prepared,
                          RunDriveOutcome& outcome, std::string answer) {
  records::AgentRunState& state = outcome.state;
  // Passes the state's own error back in, so a text already noted there survives the change to
  // done.
  close_state(state, "done", state.error);
  // Made here so that the stored message and the AssistantMessage event carry the same id.
  const std::string message_id = new_uuid_v4();
  // Written once for the store and the last snapshot of every channel.
  const auto text = std::make_shared<const std::string>(records::write_run_state(state));
  auto stored = db::store_run_answer(*resources.db,
                                     db::NewMessage{.thread_id = prepared.thread.id,
                                                    .role = "assistant",
                                                    .content = answer,
                                                    .id = message_id,
                                                    .run_id = run.run_id},
                                     state, *text);
  if (!stored) {
    const std::string message = fmt::format(
        "The agent finished, but its answer could not be saved: {}", stored.error().message);
    // The state was already closed as done. It is turned back into an error so that neither the
    // row nor the window reports success without an answer.
    state.status = "error";
    state.error = message;
    finish_running_steps(state, "error", message);
    (void)save_run(*resources.db, state);
    publish_run_event(run, StateSnapshot{share_run_state(state)});
    return fail(stored.error().status, message);
  }
  // The message goes out first, then the closed state, and RunFinished last, when there is nothing
  // more to follow.
  publish_run_event(run, AssistantMessage{prepared.thread.id, run.run_id, message_id, answer});
  publish_run_event(run, StateSnapshot{share_run_state(state)}, text);
  publish_run_event(run, RunFinished{prepared.thread.id, run.run_id});
  return {};
}

// The run's last state, when it ended, is what its row must say: a save the disk refused would
// leave the row "running" until the next start. Run after the thread is free again, so a disk
// that stays full holds up no one.
void store_terminal_state(db::Db& db, LiveRun& run) {
  const auto state = latest_run_snapshot(run);
  if (!state || state->status == "running") return;
  for (int attempt = 0; attempt < kTerminalWriteAttempts; ++attempt) {
    // Sleeps only between attempts: three attempts would have two gaps.
    if (attempt > 0) std::this_thread::sleep_for(kTerminalWriteGap);
    auto stored = db::agent_run_status(db, run.run_id);
    // The row already says how the run ended, so it isn't written again.
    if (stored && *stored && **stored != "running") return;
    // Reached with a row that is missing, still running or unreadable. An unreadable status skips
    // the save and uses up the attempt.
    if (stored && save_run(db, *state)) return;
  }
  log_line("agent", "run {} ended, but its row could not be written; the next start ends it",
           run.run_id);
}

// What the stages after the reply work on. A stage that fails a finished run turns its reply into
// the failure; only the last stage ends the walk.
struct Ending {
  // These four refer to objects held by run_turn and its caller, so an Ending must not outlive
  // that call.
  const std::shared_ptr<LiveRun>& run;
  const RunResources& resources;
  Prepared& prepared;
  RunDriveOutcome& outcome;
  // Empty until the artifact versions stage fills it for the two stages that follow.
  std::vector<services::RunArtifactRecord> artifacts;
};

using Done = Result<void>;

// Only a finished run hands its steps' outputs to its kind: a stopped or failed run keeps its own
// reason.
Done keep_step_outputs(Ending& ending) {
  RunDriveOutcome& outcome = ending.outcome;
  if (!outcome.reply || !outcome.after_reply.keep_outputs) return {};
  if (auto failure = outcome.after_reply.keep_outputs(
          *ending.resources.db, ending.prepared.project.id, ending.run->run_id,
          outcome.step_outputs, outcome.state.steps)) {
    // From here on the run counts as failed: the next stage skips the reply, and the last one ends
    // the run with this text.
    outcome.reply = fail(500, std::move(*failure));
  }
  return {};
}

Done save_artifact_blocks(Ending& ending) {
  RunDriveOutcome& outcome = ending.outcome;
  if (!outcome.reply || !outcome.after_reply.store_reply) return {};
  // What the kind returns takes the reply's place, so this is the text that store_or_end will
  // save.
  outcome.reply = outcome.after_reply.store_reply(ending.prepared.artifacts_dir, *outcome.reply,
                                                  ending.run->cancel.token());
  return {};
}

// Doesn't look at the reply: a failed or cancelled run may have changed files too.
Done record_file_changes(Ending& ending) {
  record_run_changes(*ending.prepared.tracker);
  return {};
}

Done record_artifact_versions(Ending& ending) {
  ending.artifacts = record_artifacts(*ending.run, ending.resources, ending.prepared);
  return {};
}

Done keep_written_artifacts(Ending& ending) {
  const KeepArtifacts& keep = ending.outcome.after_reply.keep_artifacts;
  if (!keep) return {};
  if (auto failure = keep(*ending.resources.db, ending.prepared.project.id, ending.artifacts))
    ending.outcome.reply = fail(500, std::move(*failure));
  return {};
}

Done list_run_artifacts(Ending& ending) {
  // Leaves the state's list unset, not empty, when the run wrote no artifacts.
  if (ending.artifacts.empty()) return {};
  // Must happen before the last stage, which saves the state with this list in it.
  auto& listed = ending.outcome.state.artifacts.emplace();
  for (const auto& artifact : ending.artifacts)
    listed.push_back({artifact.kind, artifact.slug, artifact.title});
  return {};
}

// Stores the answer and asks for a better title, or ends the run with the reply's failure: the
// run's own "runError" when that is all that went wrong.
Done store_or_end(Ending& ending) {
  LiveRun& run = *ending.run;
  RunDriveOutcome& outcome = ending.outcome;
  if (outcome.reply) {
    std::string answer = *outcome.reply;
    // If the answer can't be stored, this returns at once and no follow-up title is started.
    TRY(store_answer(run, ending.resources, ending.prepared, outcome, answer));
    start_follow_up_title(std::move(outcome.title_task), ending.run, ending.resources.db,
                          ending.prepared.thread.id, std::move(outcome.prompt),
                          std::move(outcome.transcript), std::move(answer));
    return {};
  }
  // Read once, so that the run and its steps agree: cancelled goes with skipped steps, error with
  // failed ones.
  const bool cancelled = run_was_cancelled(run);
  AppError failure = std::move(outcome.reply).error();
  close_state(outcome.state, cancelled ? "cancelled" : "error", failure.message);
  // The steps get no text of their own here, since the reason stands on the run.
  finish_running_steps(outcome.state, cancelled ? "skipped" : "error", std::nullopt);
  return save_and_publish(run, *ending.resources.db, outcome.state, std::move(failure));
}

// Plain function pointers keep the table constexpr; what a stage needs or leaves behind travels in
// the Ending.
struct Stage {
  std::string_view name;
  Done (*run)(Ending&);
};

// The run's end once its kind has replied, in this order: the kind keeps its steps' outputs
// first, the reply's artifact blocks are saved before the run's artifact versions are taken,
// which the kind then reads; the answer is stored last.
constexpr std::array<Stage, 7> kAfterReply{{
    {"step outputs", keep_step_outputs},
    {"reply artifacts", save_artifact_blocks},
    {"file changes", record_file_changes},
    {"artifact versions", record_artifact_versions},
    {"written artifacts", keep_written_artifacts},
    {"run artifacts", list_run_artifacts},
    {"answer", store_or_end},
}};

}  // namespace

// Tells two failures apart. When the flow could not be resolved there is no outcome, and
// end_unresolved closes the run; when it ran but its reply failed, the outcome still goes through
// the stages, so file changes and artifacts are recorded for it as well.
Result<void> run_turn(const std::shared_ptr<LiveRun>& run, const RunResources& resources,
                      RunRequest request, RunPlan plan, MessageReceipt* receipt) {
  Prepared prepared = TRY(prepare_run(*run, resources, request, plan, receipt));

  auto resolved = resolve_and_drive_flow(RunDriveInput{
      .prompt = prepared.prompt,
      .transcript = prepared.transcript,
      .thread = prepared.thread,
      .road = std::move(plan.road),
      .request_session = request.session,
      .flow = std::move(plan.flow),
      .refusal = std::move(plan.refusal),
      .settings = resources.settings,
      .db = resources.db,
      .login_env = resources.login_env,
      .work_root = prepared.work_root,
      .live_run = run,
      .project = prepared.project,
      .change_tracker = prepared.tracker,
      .uploads_dir = prepared.uploads_dir,
      .artifacts_dir = prepared.artifacts_dir,
      .persona = request.persona,
      .title_task = prepared.title_task,
      .run_step = resources.run_step,
  });
  if (!resolved) return end_unresolved(*run, resources, request, prepared, resolved.error());
  Ending ending{.run = run, .resources = resources, .prepared = prepared, .outcome = *resolved};
  // The first six stages return success and leave a failure in the reply, so the walk gets to the
  // last stage, whose result is the run's.
  for (const Stage& stage : kAfterReply) TRY(stage.run(ending));
  return {};
}

// Owns the run from its first event to its removal. The registry and resources are taken by value
// and the run and receipt are shared, so the task doesn't depend on its starter's locals.
void run_agent_task(std::shared_ptr<LiveRun> run, LiveRunRegistry registry, RunResources resources,
                    RunRequest request, RunPlan plan, std::shared_ptr<MessageReceipt> receipt) {
  publish_run_event(*run, RunStarted{run->thread_id, run->run_id});
  bool crashed = false;
  Result<void> ended;
  // No exception may get past this point: the steps below release the waiting caller and free the
  // thread, and a run that skipped them would go on blocking its thread's next message.
  try {
    ended = run_turn(run, resources, std::move(request), std::move(plan), receipt.get());
  } catch (const std::exception& error) {
    log_line("agent", "run {} crashed: {}", run->run_id, error.what());
    crashed = true;
  } catch (...) {
    crashed = true;
  }
  // An ordinary failure has had its state dealt with inside run_turn, so only the event is left to
  // send.
  if (!crashed && !ended) {
    publish_run_event(*run, RunError{run->thread_id, run->run_id, ended.error().message});
  }
  if (crashed) {
    // Builds on the last published state, so the steps the run had reached are kept; a crash
    // before the first one gets a new state.
    auto state = latest_run_snapshot(*run);
    if (!state) state = new_run_state(run->run_id, run->thread_id, "Crashed run", "error");
    close_state(*state, "error", std::string(kCrashError));
    finish_running_steps(*state, "error", std::string(kCrashError));
    // A failed save is only logged, since the window must still hear of the crash and the thread
    // must still be freed.
    if (auto saved = save_run(*resources.db, *state); !saved)
      log_line("agent", "save_run failed after a crashed run: {}", saved.error().message);
    publish_run_event(*run, StateSnapshot{share_run_state(*state)});
    publish_run_event(*run, RunError{run->thread_id, run->run_id, std::string(kCrashEvent)});
  }
  // Releases a caller still waiting when the run ended before its message was saved. After an
  // earlier tell this does nothing.
  if (receipt) receipt->tell(std::nullopt);
  // Lets a message that waits to replace this run go ahead, so everything the run publishes must
  // come before it.
  finish_live_run(*run);
  // Matched by run id as well, because the replacing message may already have put its own run
  // under this thread.
  remove_live_run_if_same(registry, run->thread_id, run->run_id);
  if (resources.db) store_terminal_state(*resources.db, *run);
}

// The first call decides the result and later ones are ignored, which lets run_agent_task call it
// on every way out. The waiters are woken after the lock is released, so they can take it at once.
void MessageReceipt::tell(std::optional<AppError> failure) {
  {
    std::lock_guard lock(mutex_);
    if (told_) return;
    told_ = true;
    failure_ = std::move(failure);
  }
  changed_.notify_all();
}

// Returns nothing both when the message was saved and when the bound ran out, so the caller can't
// tell these apart. The condition is checked before sleeping, so a receipt told earlier returns at
// once.
std::optional<AppError> MessageReceipt::wait(Clock::duration bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] { return told_; });
  return failure_;
}

}  // namespace vorlik::agent
