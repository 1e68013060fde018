#pragma once

// Whole runs in the process: a message goes through the run task and the real flow resolution,
// the steps reach Azure OpenAI pointed at a loopback model, and what the run leaves behind is
// read back from the database. Each kind's tests run on the kind roads they set.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "agent/engine/run_channels.hpp"
#include "agent/run/run_admission.hpp"
#include "agent/run/run_task.hpp"
#include "db/open.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "db/test_support.hpp"
#include "fakes/fake_chat_provider.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::testing {

inline constexpr std::string_view kCrashError = "The agent task crashed unexpectedly.";

inline vorlik::testing::ScriptedReply answer(std::string_view text) {
  return {.chunks = {vorlik::testing::openai_stream({vorlik::testing::text_delta(text, "stop")})}};
}

// Every event the run sends to its window, in order.
struct RecordingChannel : ipc::Channel {
  std::mutex mutex;
  std::vector<json> events;

  Result<void> send(ipc::Json message) override {
    std::lock_guard lock(mutex);
    events.push_back(json::parse(message.dump()));
    return {};
  }

  json last() {
    std::lock_guard lock(mutex);
    return events.empty() ? json() : events.back();
  }

  std::vector<std::string> types() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.value("type", ""));
    return out;
  }
};

class RunTask : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(repo_);
    auto opened = db::open_database(scratch_ / "vorlik.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = *opened;
    auto project =
        db::insert_project_row(*db_, "Shop", repo_.string(), "repo", "code", std::nullopt);
    ASSERT_TRUE(project) << project.error().message;
    project_id_ = project->id;
    settings_.designs_dir = scratch_ / "designs";
    settings_.uploads_dir = scratch_ / "uploads";
    auto& azure = settings_.providers[records::ProviderKind::azure];
    azure.base_url = azure_.base_url();
    azure.api_key = "test-key";
  }

  std::string make_thread(db::ThreadKind kind) {
    auto thread =
        db::insert_thread_row(*db_, {.project_id = project_id_, .title = "T", .kind = kind});
    EXPECT_TRUE(thread) << thread.error().message;
    return thread ? thread->id : std::string();
  }

  // Runs one message to its end the way admission hands it to the run task.
  std::shared_ptr<LiveRun> run(RunRequest request, RunResources resources) {
    auto plan = plan_run(*db_, request, roads_);
    EXPECT_TRUE(plan) << plan.error().message;
    return run_planned(std::move(request), std::move(resources),
                       std::move(plan).value_or(RunPlan{}));
  }

  std::shared_ptr<LiveRun> run_planned(RunRequest request, RunResources resources, RunPlan plan) {
    auto live =
        std::make_shared<LiveRun>(LiveRunInfo{.run_id = fmt::format("run-{}", request.thread_id),
                                              .thread_id = request.thread_id,
                                              .project_id = project_id_});
    attach_subscriber(*live, channel_);
    insert_live_run(registry_, live);
    check_run_providers(plan, request, *resources.settings);
    run_agent_task(live, registry_, std::move(resources), std::move(request), std::move(plan));
    return live;
  }

  std::shared_ptr<LiveRun> run(RunRequest request) { return run(std::move(request), resources()); }

  RunResources resources() {
    return RunResources{.db = db_,
                        .settings = std::make_shared<const settings::EffectiveSettings>(settings_)};
  }

  RunRequest message(const std::string& thread, std::string prompt,
                     std::optional<std::string> persona = std::nullopt) {
    return RunRequest{
        .thread_id = thread,
        .prompt = std::move(prompt),
        .session =
            records::SessionConfig{.provider = records::ProviderKind::azure, .role = "coder"},
        .persona = std::move(persona),
    };
  }

  db::ThreadRunItem stored_run(const std::string& thread) {
    auto runs = db::list_thread_run_rows(*db_, thread);
    EXPECT_TRUE(runs);
    EXPECT_EQ(runs ? runs->size() : 0, 1u);
    return runs && !runs->empty() ? runs->front() : db::ThreadRunItem{};
  }

  std::vector<db::Message> messages(const std::string& thread) {
    auto loaded = db::load_thread_messages(*db_, thread);
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::vector<db::Message>{};
  }

  // The user turn of the model's request, found by its first words.
  static std::string user_text(const json& body) {
    for (const auto& entry : body["messages"])
      if (entry["role"] == "user") return entry["content"].get<std::string>();
    return {};
  }

  vorlik::testing::ScratchDir scratch_;
  std::filesystem::path repo_ = scratch_ / "repo";
  std::shared_ptr<db::Db> db_;
  settings::EffectiveSettings settings_;
  vorlik::testing::FakeChatProvider azure_{"/openai/v1"};
  LiveRunRegistry registry_;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  // The roads of the kinds of thread the runs take.
  KindRoads roads_;
  std::string project_id_;
};

}  // namespace vorlik::agent::testing
