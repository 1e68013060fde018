// Whole runs in the process: a message goes through the run task and the real flow resolution,
// the steps reach Azure OpenAI pointed at a loopback model, and what the run leaves behind is
// read back from the database.
#include "agent/run/run_task.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent/engine/run_channels.hpp"
#include "agent/run/run_admission.hpp"
#include "db/full_disk_test_support.hpp"
#include "db/open.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/flows.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/projects.hpp"
#include "db/test_support.hpp"
#include "fakes/fake_chat_provider.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::ProviderKind;
using vorlik::testing::FakeChatProvider;
using vorlik::testing::ScriptedReply;

constexpr std::string_view kCrashError = "The agent task crashed unexpectedly.";

ScriptedReply answer(std::string_view text) {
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
    db::testing::execute(*db_,
                         "INSERT INTO projects (id, name, repo_path) VALUES ('proj_1', "
                         "'Shop', '" +
                             repo_.string() + "')");
    settings_.designs_dir = scratch_ / "designs";
    settings_.uploads_dir = scratch_ / "uploads";
    auto& azure = settings_.providers[ProviderKind::azure];
    azure.base_url = azure_.base_url();
    azure.api_key = "test-key";
  }

  std::string make_thread(std::string_view kind) {
    const std::string id = fmt::format("thr_{}", ++threads_);
    db::testing::execute(*db_, fmt::format("INSERT INTO threads (id, project_id, title, kind, "
                                           "updated_at) VALUES ('{}', 'proj_1', 'T', '{}', "
                                           "'2000-01-01T00:00:00.000Z')",
                                           id, kind));
    return id;
  }

  // Runs one message to its end the way admission hands it to the run task.
  std::shared_ptr<LiveRun> run(RunRequest request, RunResources resources) {
    auto plan = plan_run(*db_, request);
    EXPECT_TRUE(plan) << plan.error().message;
    return run_planned(std::move(request), std::move(resources),
                       std::move(plan).value_or(RunPlan{}));
  }

  std::shared_ptr<LiveRun> run_planned(RunRequest request, RunResources resources, RunPlan plan) {
    auto live =
        std::make_shared<LiveRun>(LiveRunInfo{.run_id = fmt::format("run-{}", request.thread_id),
                                              .thread_id = request.thread_id,
                                              .project_id = "proj_1"});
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
        .session = records::SessionConfig{.provider = ProviderKind::azure, .role = "coder"},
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
  FakeChatProvider azure_{"/openai/v1"};
  LiveRunRegistry registry_;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  int threads_ = 0;
};

TEST_F(RunTask, AProductDesignMessageIsAnsweredByThePersonaAndStoredAsTheReply) {
  azure_.push(answer("Prototype at checkout/."));
  const std::string thread = make_thread("product-design");
  run(message(thread, "Sketch the checkout", "designer"));

  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].role, "assistant");
  EXPECT_EQ(stored[1].content, "Prototype at checkout/.");
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  EXPECT_EQ(item.state["flowName"], "Product Design");
  EXPECT_TRUE(item.state.at("flowId").is_null());
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["id"], "designer");
  EXPECT_EQ(item.state["steps"][0]["agentName"], "UI Designer");
  EXPECT_EQ(item.state["steps"][0]["status"], "done");
  EXPECT_EQ(item.state["steps"][0]["output"], "Prototype at checkout/.");
  EXPECT_EQ(channel_->types().back(), "runFinished");

  const auto bodies = azure_.request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string prompt = user_text(bodies[0]);
  EXPECT_TRUE(prompt.starts_with("# Your job in this turn\nYou are the PRODUCT/UI DESIGNER"));
  EXPECT_NE(prompt.find("# The user's message\nSketch the checkout"), std::string::npos);
  EXPECT_NE(prompt.find("Your workspace is " + (settings_.designs_dir / "proj_1").string()),
            std::string::npos);
}

TEST_F(RunTask, BothPersonasAnswerAMessageThatAsksForASpecAndAScreen) {
  azure_.push(answer("The PRD, in three parts."));
  azure_.push(answer("A landing screen."));
  const std::string thread = make_thread("product-design");
  run(message(thread, "Write the PRD and redesign the landing screen"));

  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].content,
            "## Product Specialist\nThe PRD, in three parts.\n\n## UI Designer\nA landing screen.");
  const auto bodies = azure_.request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(user_text(bodies[1]).find("# The Product Specialist's take on this message (same "
                                      "turn)\nThe PRD, in three parts."),
            std::string::npos);
  const db::ThreadRunItem item = stored_run(thread);
  ASSERT_EQ(item.state["steps"].size(), 2u);
  EXPECT_EQ(item.state["steps"][0]["id"], "specialist");
  EXPECT_EQ(item.state["steps"][1]["id"], "designer");
}

TEST_F(RunTask, TheOllamaRouterPicksThePersonaWhenNoHintDecidesOnceOllamaIsSetUp) {
  FakeChatProvider ollama{"/ollama"};
  ollama.push(
      {.chunks = {json{{"message", {{"role", "assistant"}, {"content", "Designer."}}}}.dump()},
       .content_type = "application/json"});
  settings_.providers[ProviderKind::ollama].base_url = ollama.base_url();
  azure_.push(answer("Questions first."));
  const std::string unset = make_thread("product-design");
  run(message(unset, "Hello there"));
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_EQ(stored_run(unset).state["steps"][0]["id"], "specialist");
  EXPECT_EQ(messages(unset).back().content, "Questions first.");

  settings_.providers[ProviderKind::ollama].api_key = "ollama-key";
  azure_.push(answer("A page."));
  const std::string thread = make_thread("product-design");
  run(message(thread, "Hello there"));

  const auto routed = ollama.request_bodies();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0]["model"], "gpt-oss:120b");
  EXPECT_EQ(routed[0]["stream"], false);
  EXPECT_EQ(routed[0]["messages"][1]["content"], "Hello there");
  EXPECT_EQ(stored_run(thread).state["steps"][0]["id"], "designer");
}

TEST_F(RunTask, AFounderThreadOnOllamaAsksItsRouterInOnePlainChatCall) {
  FakeChatProvider ollama{"/ollama"};
  ollama.push(
      {.chunks = {json{{"message", {{"role", "assistant"}, {"content", "prd-agent"}}}}.dump()},
       .content_type = "application/json"});
  settings_.providers[ProviderKind::ollama].base_url = ollama.base_url();
  settings_.providers[ProviderKind::ollama].api_key = "ollama-key";
  RunResources resources = this->resources();
  // The router's question goes on to the provider dispatch, so its wire is what is checked.
  resources.run_step = [](StepRequest request, const StepSinks& sinks,
                          ProviderKind provider) -> StepOutcome {
    if (request.router_question) return run_provider(std::move(request), sinks, provider);
    return StepCompleted{.text = "Drafted."};
  };
  const std::string thread = make_thread("founder");
  RunRequest request = message(thread, "Hello there");
  request.session = records::SessionConfig{
      .provider = ProviderKind::ollama, .model = "router-model", .role = "founder-router"};
  run(std::move(request), std::move(resources));

  const auto routed = ollama.request_bodies();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0]["model"], "router-model");
  EXPECT_EQ(routed[0]["stream"], false);
  EXPECT_EQ(routed[0]["messages"][1]["content"], "Hello there");
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  ASSERT_FALSE(item.state["steps"].empty());
  EXPECT_EQ(item.state["steps"][0]["agentName"], "Ollama Cloud · PRD Agent");
}

// A message that no rule places goes to a router model through the run's step runner: for a
// founder thread the session's, else a stored template's, and its answer names the role; for a
// product-design thread Ollama's, and its answer names the persona. The run shows nothing of
// the router.
TEST_F(RunTask, TheRouterModelOfEachKindIsChosenAskedAndKeptOutOfTheRun) {
  settings_.providers[ProviderKind::ollama].api_key = "ollama-key";
  struct Template {
    std::string id;
    std::string name;
    std::string role;
    std::string provider;
    std::string model;
  };
  struct Asked {
    ProviderKind provider;
    std::string model;
    std::string text;
    bool operator==(const Asked&) const = default;
  };
  struct Case {
    std::string kind;
    std::string name;
    std::string model;
    std::string role;
    std::vector<Template> templates;
    std::string message;
    std::string reply;
    std::optional<Asked> asked;
    std::string agent;
  };
  const Template cofounder{"agent_cofounder-agent", "Z", "cofounder-agent", "ollama", "co-model"};
  const Template first{"agent_a", "A", "reviewer", "ollama", "first-model"};
  const Template coder{"agent_b", "B", "coder", "ollama", "coder-model"};
  const Template planner{"agent_c", "C", "planner", "ollama", "planner-model"};
  const std::vector<Case> cases = {
      {"founder",
       "the session's model; two roles named, the role table's order wins",
       "s-model",
       "founder-router",
       {cofounder},
       "Hello there",
       "prd-agent, or else icp-agent",
       Asked{ProviderKind::azure, "s-model", "Hello there"},
       "Azure OpenAI · ICP Agent"},
      {"founder",
       "a blank model takes the co-founder template",
       " ",
       "founder-router",
       {coder, cofounder},
       "Hello there",
       "market-research-agent",
       Asked{ProviderKind::ollama, "co-model", "Hello there"},
       "Azure OpenAI · Market Research Agent"},
      {"founder",
       "else the first coder",
       "",
       "founder-router",
       {first, coder},
       "Hello there",
       "gtm-agent",
       Asked{ProviderKind::ollama, "coder-model", "Hello there"},
       "Azure OpenAI · GTM Agent"},
      {"founder",
       "else the first template",
       "",
       "founder-router",
       {planner, first},
       "Hello there",
       "risk-agent",
       Asked{ProviderKind::ollama, "first-model", "Hello there"},
       "Azure OpenAI · Risk Agent"},
      {"founder",
       "no templates: the session's provider",
       "",
       "founder-router",
       {},
       "Hello there",
       "outreach-agent",
       Asked{ProviderKind::azure, "", "Hello there"},
       "Azure OpenAI · Outreach Agent"},
      {"founder",
       "a provider not set up is not asked",
       "",
       "founder-router",
       {{"agent_cofounder-agent", "Z", "cofounder-agent", "claude", "c-model"}},
       "Hello there",
       "prd-agent",
       std::nullopt,
       "Azure OpenAI · Idea Intake Agent"},
      {"founder",
       "a reply naming no role",
       "s-model",
       "",
       {},
       "Hello there",
       "No idea.",
       Asked{ProviderKind::azure, "s-model", "Hello there"},
       "Azure OpenAI · Idea Intake Agent"},
      {"founder",
       "the reroute words alone are the message",
       "s-model",
       "founder-router",
       {},
       "wrong agent",
       "ux-flow-agent",
       Asked{ProviderKind::azure, "s-model", "wrong agent"},
       "Azure OpenAI · UX Flow Agent"},
      {"founder",
       "a founder role of the session is kept",
       "s-model",
       "prd-agent",
       {},
       "founder journey phase 3",
       "icp-agent",
       std::nullopt,
       "Azure OpenAI · PRD Agent"},
      {"product-design",
       "no hint words: Ollama's persona router",
       "s-model",
       "",
       {cofounder},
       "Hello there",
       "The UI Designer.",
       Asked{ProviderKind::ollama, "gpt-oss:120b", "Hello there"},
       "UI Designer"},
      {"product-design",
       "an answer naming no persona",
       "",
       "",
       {},
       "Hello there",
       "maybe",
       Asked{ProviderKind::ollama, "gpt-oss:120b", "Hello there"},
       "Product Specialist"},
      {"product-design",
       "hint words decide without the router",
       "",
       "",
       {},
       "Make a wireframe",
       "specialist",
       std::nullopt,
       "UI Designer"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    db::testing::execute(*db_, "DELETE FROM agents");
    for (const Template& stored : test.templates) {
      db::testing::execute(
          *db_, fmt::format("INSERT INTO agents (id, name, role, provider, model) VALUES ('{}', "
                            "'{}', '{}', '{}', '{}')",
                            stored.id, stored.name, stored.role, stored.provider, stored.model));
    }
    std::vector<Asked> asked;
    RunResources resources = this->resources();
    // The router's step streams, logs, calls a tool and reports usage; none of it may show.
    resources.run_step = [&](StepRequest request, const StepSinks& sinks,
                             ProviderKind provider) -> StepOutcome {
      if (!request.router_question) return StepCompleted{.text = "Drafted."};
      asked.push_back({provider, request.model, request.prompt});
      sinks.output("routing…");
      sinks.thought("which role?");
      sinks.log("router log");
      sinks.tool(ToolEvent{.call_id = "c1", .name = "read_file"});
      return StepCompleted{.usage = records::StepUsage{.input_tokens = 9}, .text = test.reply};
    };
    const std::string thread = make_thread(test.kind);
    RunRequest request = message(thread, test.message);
    request.session->model = test.model;
    request.session->role = test.role;
    run(std::move(request), std::move(resources));

    EXPECT_EQ(asked, test.asked ? std::vector<Asked>{*test.asked} : std::vector<Asked>{});
    const db::ThreadRunItem item = stored_run(thread);
    EXPECT_EQ(item.status, "done");
    ASSERT_EQ(item.state["steps"].size(), 1u);
    const json& step = item.state["steps"][0];
    EXPECT_EQ(step["agentName"], test.agent);
    EXPECT_EQ(step["output"], "Drafted.");
    EXPECT_TRUE(step["logs"].empty());
    EXPECT_TRUE(step.value("usage", json()).is_null());
    EXPECT_TRUE(step.value("thought", std::string()).empty());
  }
}

TEST_F(RunTask, AProductDesignThreadChecksOnlyTheSessionsProvider) {
  const std::string thread = make_thread("product-design");
  RunRequest request = message(thread, "Sketch it", "designer");
  request.session->provider = ProviderKind::openai;
  run(std::move(request));
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  EXPECT_EQ(item.state["error"],
            "This run needs providers that aren't set up yet: OpenAI. Configure them in Settings "
            "→ Providers, or switch to a different provider.");
  EXPECT_TRUE(azure_.request_bodies().empty());
}

TEST_F(RunTask, TheRunDrivesTheFlowItsAdmissionPlannedWithoutReadingItAgain) {
  db::NewFlow flow{.name = "One step"};
  flow.steps.push_back(
      {.id = "one", .name = "One", .provider = ProviderKind::azure, .role = "coder"});
  ASSERT_TRUE(db::insert_flow_row(*db_, flow, "flow_one", false));
  const std::string thread = make_thread("build");
  RunRequest request = message(thread, "Go");
  request.session.reset();
  request.flow_id = "flow_one";
  auto plan = plan_run(*db_, request);
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(plan->flow);
  // The row goes after admission; the run keeps what it was admitted with.
  db::testing::execute(*db_, "DELETE FROM flows WHERE id = 'flow_one'");
  azure_.push(answer("Gone, still done."));
  run_planned(std::move(request), resources(), std::move(*plan));

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  EXPECT_EQ(item.state["flowName"], "One step");
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["id"], "one");
}

// A provider that streams part of an answer and then throws: the run's body crashes mid-flow.
TEST_F(RunTask, ACrashInTheRunBodyStopsThePumpBeforeTheCrashStateIsSaved) {
  RunResources resources = this->resources();
  resources.run_step = [](StepRequest, const StepSinks& sinks, ProviderKind) -> StepOutcome {
    for (int i = 0; i < 2000; ++i) sinks.output(fmt::format("piece {} ", i));
    throw std::runtime_error("the wire snapped");
  };
  const std::string thread = make_thread("build");
  const auto live = run(message(thread, "Fix the parser"), std::move(resources));

  EXPECT_TRUE(live->cancel.cancelled());
  EXPECT_TRUE(run_is_finished(*live));
  EXPECT_EQ(get_live_run(registry_, thread), nullptr);
  const auto types = channel_->types();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(types.end() - 2, types.end()),
            (std::vector<std::string>{"stateSnapshot", "runError"}));
  EXPECT_EQ(channel_->last()["message"],
            "The agent task crashed unexpectedly. The run was stopped safely.");

  // Nothing of the run writes after its end: a late save would bring back "running".
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(channel_->types().size(), types.size());
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  EXPECT_EQ(item.state["status"], "error");
  EXPECT_EQ(item.state["error"], kCrashError);
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["status"], "error");
  EXPECT_EQ(item.state["steps"][0]["error"], kCrashError);
  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(stored[0].content, "Fix the parser");
}

TEST_F(RunTask, AFounderRunKeepsItsReplyWhenTheVentureRefusesARowButNotWhenTheStoreFails) {
  db::testing::execute(*db_,
                       "INSERT INTO projects (id, name, kind) VALUES ('proj_2', 'Other', "
                       "'venture'); INSERT INTO artifacts (id, project_id, kind, slug, title) "
                       "VALUES ('art_far', 'proj_2', 'plan', 'far', 'Far')");
  azure_.push(
      answer("Plan ready.\n```evidence-json\n{\"assumptions\":[{\"statement\":\"Kept\"}],"
             "\"experiments\":[{\"design_artifact_id\":\"art_far\",\"decided_threshold\":\"t\"},"
             "{\"decided_threshold\":\"after\"}]}\n```\n```gate-scorecard\n{\"recommendation\":"
             "\"validate\"}\n```"));
  const std::string thread = make_thread("build");
  RunRequest request = message(thread, "Plan the validation");
  request.session->role = "validation-agent";
  RunResources shared = resources();
  run(std::move(request), shared);

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].content, "Plan ready.");
  EXPECT_EQ(channel_->last()["type"], "runFinished");
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["logs"],
            json::array({"⚠ Could not persist evidence: Design artifact does not belong to this "
                         "venture"}));
  EXPECT_EQ(db::testing::integer(*db_, "SELECT count(*) FROM assumptions WHERE statement = 'Kept'"),
            1);
  EXPECT_EQ(db::testing::texts(*db_, "SELECT decided_threshold FROM experiments"),
            std::vector<std::string>{"after"});
  EXPECT_EQ(find_pending_scorecard(shared.pending_scorecards, "proj_1", 0).value().recommendation,
            "validate");

  // A store that cannot be written still ends the run, its scorecard parked all the same.
  db::testing::execute(*db_,
                       "CREATE TRIGGER frozen BEFORE INSERT ON experiments BEGIN "
                       "SELECT RAISE(ABORT, 'experiments are frozen'); END");
  azure_.push(
      answer("Again.\n```evidence-json\n{\"experiments\":[{\"decided_threshold\":\"new\"}]}"
             "\n```\n```gate-scorecard\n{\"recommendation\":\"pivot\"}\n```"));
  const std::string failing = make_thread("build");
  RunRequest again = message(failing, "Plan it again");
  again.session->role = "validation-agent";
  run(std::move(again), shared);
  const std::string failure =
      "Failed to persist founder evidence: Database error: experiments are frozen";
  EXPECT_EQ(stored_run(failing).status, "error");
  EXPECT_EQ(stored_run(failing).state["error"], failure);
  EXPECT_EQ(messages(failing).size(), 1u);
  EXPECT_EQ(channel_->last()["message"], failure);
  EXPECT_EQ(find_pending_scorecard(shared.pending_scorecards, "proj_1", 0).value().recommendation,
            "pivot");
}

// The database on a disk that fills on demand. The disk outlives the connection opened on it.
class RunOnFullDisk : public RunTask {
 protected:
  ~RunOnFullDisk() override { db_.reset(); }

  db::testing::FullDisk disk_;
};

TEST_F(RunOnFullDisk, AMessageThatCannotBeStoredIsRefusedAndLeavesNothing) {
  const std::string thread = make_thread("build");
  RunRequest request = message(thread, "Fix the parser");
  auto plan = plan_run(*db_, request);
  ASSERT_TRUE(plan) << plan.error().message;
  RunResources resources = this->resources();
  resources.run_step = [](StepRequest, const StepSinks&, ProviderKind) -> StepOutcome {
    return StepCompleted{.text = "Never asked."};
  };
  disk_.set_full(true);
  auto started =
      start_agent_run(registry_, resources, std::move(*plan), std::move(request), channel_);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "Database error: database or disk is full");
  for (int i = 0; i < 200 && get_live_run(registry_, thread) != nullptr; ++i)
    std::this_thread::sleep_for(10ms);
  disk_.set_full(false);
  EXPECT_TRUE(messages(thread).empty());
  EXPECT_TRUE(db::list_thread_run_rows(*db_, thread).value().empty());
}

TEST_F(RunOnFullDisk, ARunEndedByAFullDiskEndsItsRowOnceThereIsRoom) {
  const std::string thread = make_thread("build");
  RunResources resources = this->resources();
  resources.run_step = [this](StepRequest, const StepSinks&, ProviderKind) -> StepOutcome {
    disk_.set_full(true);
    return StepCompleted{.text = "Fixed."};
  };
  std::jthread room([this] {
    std::this_thread::sleep_for(1500ms);
    disk_.set_full(false);
  });
  run(message(thread, "Fix the parser"), std::move(resources));

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  EXPECT_EQ(item.state["error"],
            "The agent finished, but its answer could not be saved: Database error: database or "
            "disk is full");
  EXPECT_EQ(channel_->last()["type"], "runError");
}

}  // namespace
}  // namespace vorlik::agent
