// The road of a message through the test host, reached as the window reaches it: Azure OpenAI
// pointed at a loopback model with `update_provider_config`, a repository project, a thread,
// and `run_agent` with a channel read over the host's event stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include "core/process_runner.hpp"
#include "core/unique_fd.hpp"
#include "db/open.hpp"
#include "db/repos/flows.hpp"
#include "fakes/fake_chat_provider.hpp"
#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"
#include "testhost/testhost_process.hpp"

namespace vorlik::testhost {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatProvider;
using testing::ScriptedReply;

// Holds no character that JSON escapes, so a test can search for it as it stands in a dumped
// request body.
constexpr std::string_view kNotes = "Blue whales sing at 188 decibels.";

ScriptedReply stream_of(std::vector<json> events) {
  return {.chunks = {testing::openai_stream(events)}};
}

ScriptedReply answer(std::string_view text) {
  return stream_of({testing::text_delta(text, "stop")});
}

// A reply that starts and then never ends, so the run stays live.
ScriptedReply stalled() {
  return {.chunks = {testing::sse_data(testing::text_delta("thinking"))},
          .ending = ScriptedReply::Ending::stall};
}

// An event without a type reads as "", so it fails the match instead of throwing.
bool is_type(const json& event, std::string_view type) {
  return event.value("type", "") == type;
}

// Each test gets its own home folder, git repository and fake model. The database lies under that
// home, so hosts started one after another in one test meet the same data.
class RunRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_ / "bin");
    std::filesystem::create_directories(repo_);
    // The host runs from a copy in the scratch home, so a test can put a sidecar beside it without
    // touching the build's own folder.
    std::filesystem::copy_file(VORLIK_TESTHOST_PATH, host_program(),
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(repo_ / "notes.txt") << kNotes << "\n";
    const auto git = testing::git_environment(home_.path());
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q", "-b", "main"},
                                          {"add", "."},
                                          {"commit", "-q", "-m", "first"}}) {
      // Puts the repository in front of each command, as in `git -C <repo> init -q -b main`. The
      // order matters: init makes the repository, add stages notes.txt, and commit needs both.
      args.insert(args.begin(), {"-C", repo_.string()});
      ASSERT_TRUE(run_process(git, std::nullopt, std::nullopt, "git", args, 20'000, 1 << 16));
    }
  }

  std::filesystem::path host_program() const { return home_ / "bin" / "vorlik-testhost"; }

  std::unique_ptr<TesthostProcess> start_host() {
    auto host = std::make_unique<TesthostProcess>(
        host_program(), std::map<std::string, std::string>{
                            {"HOME", home_.path().string()},
                            {"XDG_DATA_HOME", (home_ / "data").string()},
                            {"VORLIK_DB", (home_ / "vorlik.db").string()},
                            {"VORLIK_REPO_ROOTS", (home_ / "code").string()},
                        });
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
    // function must return the host.
    EXPECT_TRUE(host->started());
    return host;
  }

  // Azure OpenAI's endpoint and key as the Settings screen sets them.
  void point_azure_at_fake(TesthostProcess& host) {
    // The setting outlives the host that took it: tests that restart the host call this for the
    // first one alone.
    host.ok("update_provider_config",
            {{"input", {{"azureApiKey", "test-key"}, {"azureBaseUrl", fake_.base_url()}}}});
  }

  std::string make_thread(TesthostProcess& host, json input = json::object()) {
    // The project is made once per test and its id kept, so a second thread lands in the same
    // repository. The conflict test depends on that.
    if (project_id_.empty())
      project_id_ = host.ok("create_project", {{"input", {{"repoPath", repo_.string()}}}})["id"];
    return host.ok("create_thread", {{"projectId", project_id_}, {"input", input}})["id"];
  }

  json run_args(const std::string& thread, const std::string& prompt, const std::string& channel) {
    // The plain arguments of a coder run on Azure. Tests change the result before sending it: they
    // add a messageId, swap the role, or replace the session with a flowId.
    return {{"threadId", thread},
            {"prompt", prompt},
            {"attachments", json::array()},
            {"session",
             {{"provider", "azure"},
              {"model", ""},
              {"effort", nullptr},
              {"fast", false},
              {"role", "coder"}}},
            {"channel", channel}};
  }

  // Waits until the thread has no live run.
  void wait_until_idle(TesthostProcess& host, const std::string& thread) {
    // Polls up to 200 times, 50 ms apart, so for about 10 s plus the calls themselves. It gives up
    // without a failure, which leaves the checks after it to show a run that is still live.
    for (int i = 0; i < 200 && host.ok("is_running", {{"threadId", thread}}) == true; ++i)
      std::this_thread::sleep_for(50ms);
  }

  // Must stay declared before repo_, whose initializer reads it.
  testing::ScratchDir home_;
  std::filesystem::path repo_ = home_ / "code" / "app";
  // Lives in the test's process and outlasts each host, so the requests it recorded can still be
  // read after a host has gone.
  FakeChatProvider fake_{"/openai/v1"};
  std::string project_id_;
};

TEST_F(RunRoad, AMessageRunsTheToolLoopAndStoresTheAnswer) {
  // The fake hands out its replies in the order they are pushed: the first turn asks for the file,
  // the second gives the answer.
  fake_.push(
      stream_of({testing::tool_call_delta(0, "call_1", "read_file", R"({"path":"notes.txt"})"),
                 testing::finish_event("tool_calls")}));
  const std::string reply = std::string("The notes say: ") + std::string(kNotes);
  fake_.push(answer(reply));
  auto host = start_host();
  point_azure_at_fake(*host);
  const std::string thread = make_thread(*host);
  const std::string channel = new_channel_id();
  json args = run_args(thread, "What do the notes say?", channel);
  args["messageId"] = "msg_user_1";
  const json run_id = host->ok("run_agent", args);
  ASSERT_TRUE(run_id.is_string());

  const auto events = host->read_channel(channel, 30s);
  const auto types = event_types(events);
  // Four events at least keep the look at the last three in range and apart from runStarted.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types.front(), "runStarted");
  EXPECT_EQ(std::vector<std::string>(types.end() - 3, types.end()),
            (std::vector<std::string>{"assistantMessage", "stateSnapshot", "runFinished"}));
  // What lies between the first event and the last three must be snapshots. With 7 events this
  // checks 1 to 3, as 4 to 6 were compared above.
  for (std::size_t i = 1; i + 3 < types.size(); ++i) EXPECT_EQ(types[i], "stateSnapshot");

  // The model's second turn carried the tool's answer read from the real file.
  const auto bodies = fake_.request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[1]["messages"].dump().find(kNotes), std::string::npos);

  // The third event from the end is the assistantMessage, as the order checked above shows.
  const json& said = events[events.size() - 3];
  EXPECT_EQ(said["text"], reply);
  // A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. The anchors
  // refuse a prefix such as the "run_" a child run's id carries.
  static const std::regex bare_uuid(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(said["messageId"].get<std::string>(), bare_uuid));
  EXPECT_TRUE(std::regex_match(run_id.get<std::string>(), bare_uuid));

  wait_until_idle(*host, thread);
  const json messages = host->ok("list_thread_messages", {{"id", thread}});
  // The user's message keeps the id the caller sent, and the model's answer follows it.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["id"], "msg_user_1");
  EXPECT_EQ(messages[1]["content"], reply);
  const json runs = host->ok("list_thread_runs", {{"id", thread}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "done");
  // The run points at the assistant's message, not at the user's "msg_user_1".
  EXPECT_EQ(runs[0]["messageId"], said["messageId"]);
}

TEST_F(RunRoad, ASpawnedAgentRunsAsAChildRunOfTheMessage) {
  // Three replies for three requests: the parent asks for the agent, the child answers its task,
  // and the parent ends with the child's result in hand.
  fake_.push(stream_of(
      {testing::tool_call_delta(0, "call_1", "spawn_agent",
                                R"({"agents":[{"label":"Scout","task":"Read notes.txt"}]})"),
       testing::finish_event("tool_calls")}));
  fake_.push(answer("Scout found whales."));
  fake_.push(answer("All done."));
  auto host = start_host();
  point_azure_at_fake(*host);
  const std::string thread = make_thread(*host);
  const std::string channel = new_channel_id();
  const std::string run_id = host->ok("run_agent", run_args(thread, "Delegate it", channel));
  const auto events = host->read_channel(channel, 30s);
  const auto types = event_types(events);
  // Looks for the child's events anywhere in the stream, since they come mixed with the parent's
  // own.
  for (const auto* kind : {"childRunStarted", "childStateSnapshot", "childRunFinished"})
    EXPECT_NE(std::ranges::find(types, kind), types.end()) << kind;
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), "runFinished");
  // Request 0 is the parent's first turn and 1 is the child's, so 2 is the parent's second turn,
  // which has to carry the child's answer.
  EXPECT_NE(fake_.request_bodies()[2]["messages"].dump().find("Scout found whales."),
            std::string::npos);

  wait_until_idle(*host, thread);
  const json runs = host->ok("list_thread_runs", {{"id", thread}});
  ASSERT_EQ(runs.size(), 2u);
  // The child is told apart by its parentRunId, so the test does not depend on the order of the
  // list.
  const json& child = runs[0]["parentRunId"].is_string() ? runs[0] : runs[1];
  EXPECT_EQ(child["parentRunId"], run_id);
  EXPECT_EQ(child["spawnLabel"], "Scout");
  EXPECT_EQ(child["status"], "done");
  EXPECT_TRUE(child["id"].get<std::string>().starts_with("run_"));
  EXPECT_EQ(child["state"]["steps"][0]["output"], "Scout found whales.");
  // A child writes no message of its own.
  EXPECT_EQ(host->ok("list_thread_messages", {{"id", thread}}).size(), 2u);
}

TEST_F(RunRoad, RepeatsAttachConflictsRefuseAndAStopCancels) {
  // With a model that stalls on each request, the run stays live until something stops it, which
  // the attach and conflict checks below need.
  fake_.always(stalled());
  auto host = start_host();
  point_azure_at_fake(*host);
  const std::string first = make_thread(*host);
  const std::string channel = new_channel_id();
  json args = run_args(first, "Work on it", channel);
  args["messageId"] = "msg_repeat";
  const json run_id = host->ok("run_agent", args);
  // Waiting for a running step makes sure that the repeat, the conflict and the stop below meet a
  // run that is truly under way.
  const auto started = host->read_channel_until(channel, 20s, [](const json& event) {
    return is_type(event, "stateSnapshot") && event["snapshot"]["steps"][0]["status"] == "running";
  });
  ASSERT_FALSE(started.empty());

  const std::string again = new_channel_id();
  json repeated = run_args(first, "Work on it", again);
  repeated["messageId"] = "msg_repeat";
  // The same thread and messageId start nothing new: the call gives back the first run's id and
  // joins the new channel to that run.
  EXPECT_EQ(host->ok("run_agent", repeated), run_id);
  const auto replay = host->read_channel_until(
      again, 10s, [](const json& event) { return is_type(event, "stateSnapshot"); });
  // A late channel is first brought up to date with the run's start and its current state.
  EXPECT_EQ(event_types(replay), (std::vector<std::string>{"runStarted", "stateSnapshot"}));

  const std::string second = make_thread(*host);
  // The second thread belongs to the same project, hence to the same repository. Sent with invoke
  // instead of ok, because the error itself is what is checked.
  const json refused = host->invoke("run_agent", run_args(second, "Me too", new_channel_id()));
  EXPECT_EQ(refused["err"]["status"], 409);
  EXPECT_EQ(refused["err"]["message"],
            "Another agent is already running in this repository (thread " + first +
                "). Stop it before starting this run.");

  const std::string watcher = new_channel_id();
  // The watcher has to join before the stop to see the run end; once the run is over,
  // subscribe_run answers false, as the last line checks.
  EXPECT_EQ(host->ok("subscribe_run", {{"threadId", first}, {"channel", watcher}}), true);
  EXPECT_EQ(host->ok("stop_run", {{"threadId", first}}), true);
  // The first stop has already taken the run, so a second one finds nothing to stop, and
  // is_running says so at once without a wait.
  EXPECT_EQ(host->ok("stop_run", {{"threadId", first}}), false);
  EXPECT_EQ(host->ok("is_running", {{"threadId", first}}), false);
  const auto ended = host->read_channel(watcher, 20s);
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back()["type"], "runError");
  wait_until_idle(*host, first);
  const json runs = host->ok("list_thread_runs", {{"id", first}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "cancelled");
  // The flow engine ends the stopped step itself, as aborted; nothing is left running.
  EXPECT_EQ(runs[0]["state"]["steps"][0]["status"], "error");
  EXPECT_EQ(runs[0]["state"]["steps"][0]["error"], "aborted");
  const json messages = host->ok("list_thread_messages", {{"id", first}});
  // The text the model had begun, "thinking", is not stored as an answer, so the user's message
  // stands alone.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(host->ok("subscribe_run", {{"threadId", first}, {"channel", new_channel_id()}}), false);
}

// The call itself succeeds and the refusal comes over the channel. No provider is set up and no
// reply scripted, as the run ends before it needs a model, and it leaves no stored run.
TEST_F(RunRoad, AWhiteSpacePromptEndsAtOnce) {
  auto host = start_host();
  const std::string thread = make_thread(*host);
  const std::string channel = new_channel_id();
  host->ok("run_agent", run_args(thread, " \n\t ", channel));
  const auto events = host->read_channel(channel, 20s);
  EXPECT_EQ(event_types(events), (std::vector<std::string>{"runStarted", "runError"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["message"], "Empty message.");
  wait_until_idle(*host, thread);
  EXPECT_EQ(host->ok("list_thread_runs", {{"id", thread}}), json::array());
}

TEST_F(RunRoad, AFlowOfProvidersNotSetUpFailsWithTheSetupText) {
  {
    // The flow is written straight into the database before the host starts; the scope closes this
    // connection before the host opens the same file.
    auto db = db::open_database(home_ / "vorlik.db");
    ASSERT_TRUE(db) << db.error().message;
    db::NewFlow flow{.name = "Two agents"};
    flow.steps.push_back({.id = "a", .name = "A", .provider = records::ProviderKind::codex});
    flow.steps.push_back({.id = "b", .name = "B", .provider = records::ProviderKind::openai});
    ASSERT_TRUE(db::insert_flow_row(**db, flow, "flow_two", false));
  }
  auto host = start_host();
  const std::string thread = make_thread(*host);
  const std::string channel = new_channel_id();
  json args = run_args(thread, "Build it", channel);
  // The flow's steps name their own providers, so flowId takes the place of the session.
  args.erase("session");
  args["flowId"] = "flow_two";
  host->ok("run_agent", args);
  const auto events = host->read_channel(channel, 20s);
  EXPECT_EQ(event_types(events),
            (std::vector<std::string>{"runStarted", "stateSnapshot", "runError"}));
  // Both missing providers are named in one message, in the order of the flow's steps: codex, then
  // openai.
  const std::string setup =
      "This run needs providers that aren't set up yet: Codex, OpenAI. Configure them in "
      "Settings → Providers, or switch to a different provider.";
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["message"], setup);
  const json& state = events[1]["snapshot"];
  EXPECT_EQ(state["status"], "error");
  EXPECT_EQ(state["error"], setup);
  // The failed state carries the name "Run setup" in place of the flow's "Two agents", while
  // flowId still names the flow that was asked for.
  EXPECT_EQ(state["flowName"], "Run setup");
  EXPECT_EQ(state["flowId"], "flow_two");
}

// A sidecar that answers available and the given text, and notes each call in a log.
void write_fake_sidecar(const std::filesystem::path& folder, std::string_view reply) {
  // The quoted 'REPLY' keeps the shell from expanding the backticks in a reply. dump() writes line
  // breaks as \n, so the JSON stays on one line and cannot end the here-document early. The stream
  // is a temporary, closed at the end of its statement, so the script is complete before it is
  // made executable.
  const auto path = folder / "vorlik-afm";
  std::ofstream(path)
      << "#!/bin/sh\n"
      << "echo \"$1\" >> '" << (folder / "afm.log").string() << "'\n"
      << "if [ \"$1\" = availability ]; then echo '{\"available\":true}'; exit 0; fi\n"
      << "cat > /dev/null\n"
      << "cat <<'REPLY'\n"
      << json{{"text", reply}}.dump() << "\nREPLY\n";
  ::chmod(path.c_str(), 0755);
}

std::string read_text(const std::filesystem::path& path) {
  // A file that does not exist reads as "", which is how the titling test sees that the sidecar
  // was not called.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RunRoad, TheSidecarTitlesANewThreadButNotOneTitledByHand) {
  // The reply wraps the title in a code fence, a list number, quotes and a full stop; the thread
  // must end up with the bare words.
  write_fake_sidecar(home_ / "bin", "```\n1. \"Checkout Flow Redesign\".\n```");
  fake_.always(answer("Done."));
  auto host = start_host();
  point_azure_at_fake(*host);
  // The thread titled by hand goes first, while the log is still empty; after the other thread's
  // run the log could no longer prove that no call was made.
  const std::string named = make_thread(*host, {{"title", "My own name"}});
  host->ok("run_agent", run_args(named, "Redesign the checkout flow", new_channel_id()));
  wait_until_idle(*host, named);
  // The check below is for something that must not happen, so a late call to the sidecar gets half
  // a second to show itself.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(read_text(home_ / "bin" / "afm.log"), "");
  EXPECT_EQ(host->ok("get_thread", {{"id", named}})["title"], "My own name");

  const std::string fresh = make_thread(*host);
  host->ok("run_agent", run_args(fresh, "Redesign the checkout flow", new_channel_id()));
  json title;
  // The title may arrive after run_agent has answered, so this asks up to 100 times, 100 ms apart,
  // about 10 s.
  for (int i = 0; i < 100; ++i) {
    title = host->ok("get_thread", {{"id", fresh}})["title"];
    if (title == "Checkout Flow Redesign") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(title, "Checkout Flow Redesign");
}

TEST_F(RunRoad, AHostKilledMidRunRestartsWithTheRunCancelledAndTheDatabaseWhole) {
  fake_.always(stalled());
  std::string thread;
  // Twenty rounds on one database and one thread, each killing the host during a live run, so that
  // harm to the file could add up and show.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    {
      auto host = start_host();
      // The provider and the thread are kept in the database, so later rounds find them there.
      if (round == 0) {
        point_azure_at_fake(*host);
        thread = make_thread(*host);
      }
      const std::string channel = new_channel_id();
      host->ok("run_agent", run_args(thread, "Round " + std::to_string(round), channel));
      const auto seen = host->read_channel_until(channel, 20s, [](const json& event) {
        return is_type(event, "stateSnapshot") &&
               event["snapshot"]["steps"][0]["status"] == "running";
      });
      ASSERT_FALSE(seen.empty());
      // The killed host gets no chance to end its run, so the cancelled status read below has to
      // come from the next start.
      host->kill_hard();
    }
    auto host = start_host();
    const json runs = host->ok("list_thread_runs", {{"id", thread}});
    // One run and one user message are added per round: 1 of each after round 0, 20 after round
    // 19. The stalled model adds no answers.
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(round + 1));
    for (const auto& run : runs) EXPECT_EQ(run["status"], "cancelled");
    const json messages = host->ok("list_thread_messages", {{"id", thread}});
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(round + 1));
    EXPECT_EQ(messages.back()["content"], "Round " + std::to_string(round));
    EXPECT_EQ(host->ok("health", json::object())["ok"], true);
  }
  // The last host went out of scope with its round, so the file is checked with no host using it.
  auto db = db::open_database(home_ / "vorlik.db");
  ASSERT_TRUE(db) << db.error().message;
  auto lock = db::lock_db(**db);
  auto check = lock.connection().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  auto verdict = check->one([](const db::Row& row) { return row.text_at(0); });
  ASSERT_TRUE(verdict);
  EXPECT_EQ(*verdict, "ok");
}

// The rows a founder run leaves, read from the database once the host is gone.
std::vector<std::string> column(const std::filesystem::path& file, const std::string& sql) {
  auto db = db::open_database(file);
  EXPECT_TRUE(db) << db.error().message;
  if (!db) return {};
  auto lock = db::lock_db(**db);
  auto statement = lock.connection().prepare(sql);
  EXPECT_TRUE(statement);
  if (!statement) return {};
  return statement->all([](const db::Row& row) { return row.text_at(0); })
      .value_or(std::vector<std::string>{});
}

TEST_F(RunRoad, AFounderRoleKeepsItsDeliverableAndEvidenceAcrossRuns) {
  // Two rows, of which the second is dropped as invalid. Both runs send the same block, so the
  // kept claim reaches the ledger twice.
  const std::string evidence =
      "\n```evidence-json\n{\"evidence\":[{\"claim\":\"Dispatchers re-key every order\","
      "\"source_type\":\"interview\",\"source\":\"Call 4\",\"confidence\":\"high\"},"
      "{\"claim\":\"x\",\"source_type\":\"Web\",\"source\":\"s\",\"confidence\":\"low\"}]}\n```";
  // The first run takes two replies: it stores the document through the create_artifact tool, then
  // closes with text and evidence.
  fake_.push(
      stream_of({testing::tool_call_delta(
                     0, "call_1", "create_artifact",
                     R"({"kind":"prd","title":"Product Requirements Document",)"
                     R"("slug":"product-requirements-document","content":"# PRD\nFirst cut"})"),
                 testing::finish_event("tool_calls")}));
  fake_.push(answer("The PRD is drafted." + evidence));
  // The second run takes one reply and gives the same kind and slug in a fenced block instead of a
  // tool call, so both ways of storing a document are covered.
  fake_.push(answer(
      "Revised.\n```vorlik-artifact\n{\"kind\":\"prd\",\"title\":\"Product Requirements "
      "Document\",\"slug\":\"product-requirements-document\",\"content\":\"# PRD\\nSecond cut\"}"
      "\n```" +
      evidence + "\n```gate-scorecard\n{\"recommendation\":\"advance\"}\n```"));
  std::string thread;
  std::vector<std::string> runs;
  {
    auto host = start_host();
    point_azure_at_fake(*host);
    thread = make_thread(*host);
    for (const char* prompt : {"Write the PRD", "Tighten the PRD"}) {
      json args = run_args(thread, prompt, new_channel_id());
      args["session"]["role"] = "prd-agent";
      runs.push_back(host->ok("run_agent", args));
      // The second prompt has to wait for the first run to end, since a live run holds the
      // repository and its results must be there for the next prompt.
      wait_until_idle(*host, thread);
    }
    const json messages = host->ok("list_thread_messages", {{"id", thread}});
    ASSERT_EQ(messages.size(), 4u);
    // The fenced blocks are taken out of the stored messages, which leaves the words meant for the
    // reader.
    EXPECT_EQ(messages[1]["content"], "The PRD is drafted.");
    EXPECT_EQ(messages[3]["content"], "Revised.");
    const json stored = host->ok("list_thread_runs", {{"id", thread}});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["status"], "done");
    EXPECT_EQ(stored[0]["state"]["steps"][0]["logs"].back(),
              "⚠ Dropped 1 invalid evidence row(s) from structured output");
  }

  // Each run's agent started from the venture as the runs before it left it.
  const auto bodies = fake_.request_bodies();
  // Two requests come from the first run and one from the second, so index 0 shows the venture
  // before any work and index 2 shows it after the first run.
  ASSERT_EQ(bodies.size(), 3u);
  const auto prompt_of = [](const json& body) {
    std::string text;
    for (const auto& message : body["messages"])
      if (message["content"].is_string()) text += message["content"].get<std::string>();
    return text;
  };
  const std::string first = prompt_of(bodies[0]);
  const std::string last = prompt_of(bodies[2]);
  EXPECT_NE(first.find("# Founder context pack\nCurrent journey phase: 0"), std::string::npos);
  EXPECT_NE(first.find("# Gate awareness\nJourney phase 0 gate criterion: "), std::string::npos);
  // The ledger heading is absent while there is no evidence, and the second run's prompt lists the
  // row that the first one stored.
  EXPECT_EQ(first.find("# Evidence ledger"), std::string::npos);
  EXPECT_NE(
      last.find("# Evidence ledger\n- [high] Dispatchers re-key every order — source: Call 4"),
      std::string::npos);

  const auto file = home_ / "vorlik.db";
  const auto artifact = column(
      file,
      "SELECT id FROM artifacts WHERE kind = 'prd' AND slug = 'product-requirements-document'");
  // One artifact for both runs: the matching kind and slug add a version to it instead of a second
  // document.
  ASSERT_EQ(artifact.size(), 1u);
  EXPECT_EQ(column(file, "SELECT prd FROM venture_state"), artifact);
  // Each version is stored with a closing line break that the model's text did not have.
  EXPECT_EQ(column(file, "SELECT content FROM artifact_versions ORDER BY version"),
            (std::vector<std::string>{"# PRD\nFirst cut\n", "# PRD\nSecond cut\n"}));
  // The claim came from both runs but has one row, under the second run's id.
  EXPECT_EQ(column(file, "SELECT run_id || ' ' || claim FROM evidence"),
            std::vector<std::string>{runs[1] + " Dispatchers re-key every order"});
}

TEST_F(RunRoad, SigtermAndSigintEndLiveRunsAsClosingTheWindowDoes) {
  fake_.always(stalled());
  std::string thread;
  // Each signal gets a host of its own on the same database and thread, which leaves two runs to
  // check at the end.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    auto host = start_host();
    if (thread.empty()) {
      point_azure_at_fake(*host);
      thread = make_thread(*host);
    }
    const std::string channel = new_channel_id();
    host->ok("run_agent", run_args(thread, "Stay a while", channel));
    const auto seen = host->read_channel_until(channel, 20s, [](const json& event) {
      return is_type(event, "stateSnapshot") &&
             event["snapshot"]["steps"][0]["status"] == "running";
    });
    ASSERT_FALSE(seen.empty());
    const auto status = host->end_with(signal, 30s);
    ASSERT_TRUE(status.has_value()) << "the host did not end";
    // A signal's default action would kill the process and make WIFEXITED false, so this proves
    // that the host left by its own exit.
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
  }
  // Read before any start-up could mend them: the exit itself left every run ended.
  EXPECT_EQ(column(home_ / "vorlik.db", "SELECT status FROM agent_runs"),
            (std::vector<std::string>{"cancelled", "cancelled"}));
}

// A connection to the host that sends `request` (perhaps nothing) and reads nothing back.
UniqueFd open_connection(int port, std::string_view request = {}) {
  // Close-on-exec keeps the socket out of child processes, where a copy would hold the connection
  // open after this one is closed.
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  if (!request.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error the check reports; otherwise
    // SIGPIPE would end the whole test program.
    EXPECT_EQ(::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  return socket;
}

TEST_F(RunRoad, IdleConnectionsAndOpenChannelsHoldNoCommandBack) {
  auto host = start_host();
  // Keeps the 208 connections open to the end of the test, as a dropped UniqueFd would close its
  // socket.
  std::vector<UniqueFd> held;
  for (int i = 0; i < 200; ++i) held.push_back(open_connection(host->port()));
  for (int i = 0; i < 8; ++i) {
    held.push_back(open_connection(host->port(), "GET /channel/" + new_channel_id() +
                                                     "?token=" + host->token() +
                                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  // Every command waits behind what holds the host: without room for it, this one would not
  // be answered before the idle connections time out.
  httplib::Client client("127.0.0.1", host->port());
  // Shorter than the 30 s read timeout the host sets, so a command stuck behind the idle
  // connections fails here before the host lets them go.
  client.set_read_timeout(std::chrono::seconds(10));
  const auto answer = client.Post(
      "/ipc/health", httplib::Headers{{"X-Vorlik-Token", host->token()}}, "{}", "application/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  // The outer "ok" is the bridge's wrapper around a successful answer; the inner one is a field of
  // the health command's own value.
  EXPECT_EQ(json::parse(answer->body)["ok"]["ok"], true);
}

TEST_F(RunRoad, AMissingPageSaysOnlyThatItIsNotFound) {
  auto host = start_host();
  // Called for the project it creates, whose id the second path needs.
  make_thread(*host);
  httplib::Client client("127.0.0.1", host->port());
  // Three ways to miss: no such asset, no such file in a real project, and no such preview route.
  // The same bare text must answer them all.
  for (const std::string& path : {std::string("/no-such-asset.js"),
                                  "/vorlik-preview/project/" + project_id_ + "/missing.html",
                                  std::string("/vorlik-preview/elsewhere")}) {
    SCOPED_TRACE(path);
    // The preview route answers 403 without the token, which would hide the 404 under test; the
    // asset route does not look at it.
    const auto answer = client.Get(path + "?token=" + host->token());
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->body, "not found");
  }
}

}  // namespace
}  // namespace vorlik::testhost
