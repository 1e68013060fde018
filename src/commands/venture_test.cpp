/*
 * Drives the venture commands by name through the dispatcher, against an in-memory database, a
 * scratch folder for documents and a fake host in place of real dialogs. Each test gets a new
 * fixture holding one venture, v1, and one code project, c1, so nothing carries over between
 * tests. The helpers send a call and wait for its answer, and the tests compare that JSON with
 * what is expected. Together they cover the project check, an untouched venture, parked
 * scorecards, gate decisions and the import of documents.
 */
#include "commands/venture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

// Counts the dialogs it was asked to show.
class DialogHost : public testing::FakeHost {
 public:
  // Records the request before answering, so a test can show that no dialog was opened as well as
  // choose what the user picked.
  std::optional<std::vector<std::filesystem::path>> pick_paths(const FileDialog& dialog) override {
    dialogs.push_back(dialog);
    return picked;
  }
  std::vector<FileDialog> dialogs;
};

struct VentureCommands : ::testing::Test {
  vorlik::testing::ScratchDir scratch;
  std::shared_ptr<DialogHost> host = std::make_shared<DialogHost>();
  CommandEnv env;

  // The environment must be complete before the first dispatch, since handlers dereference the
  // state and its database. The lock is a local, so it is gone once SetUp returns and is not held
  // while a command runs.
  void SetUp() override {
    env.state = std::make_shared<settings::AppState>();
    env.state->db = db::open_memory_database().value();
    env.state->settings = std::make_shared<settings::SharedSettings>();
    env.state->settings->value.designs_dir = scratch / "artifacts";
    env.host = host;
    auto lock = db::lock_db(*env.state->db);
    // The code project exists to be refused: it is found, but it is of the wrong kind.
    ASSERT_TRUE(
        lock->execute("INSERT INTO projects (id, name, repo_path, repo_name, kind) VALUES "
                      "('v1', 'Idea', NULL, '', 'venture'), ('c1', 'App', NULL, '', 'code');"));
  }

  // Returns failures as well as successes, for tests that examine an error.
  Answer call(std::string name, Json args) {
    testing::PendingCall pending(std::move(name), std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait();
  }
  // For calls that must succeed. The expectation is not fatal, so on failure the test goes on with
  // the error object as the value, and the message prints it.
  Json ok(std::string name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
  }
};

// Builds the object a failed command answers with, for whole-value comparison.
Json error(int status, std::string_view message) {
  return Json{{"status", status}, {"message", std::string(message)}};
}

// Every command, with arguments of the right shape, whatever their values.
std::vector<std::pair<std::string, Json>> every_command(const std::string& project) {
  // Shared by the two commands that name a single document.
  const Json id{{"projectId", project}, {"id", "x"}};
  return {
      {"get_venture_state", {{"projectId", project}}},
      {"venture_next_steps", {{"projectId", project}}},
      {"venture_pending_scorecard", {{"projectId", project}, {"phase", 0}}},
      {"decide_phase_gate",
       {{"projectId", project}, {"input", {{"phase", 99}, {"verdict", "no"}, {"rationale", ""}}}}},
      {"list_phase_gates", {{"projectId", project}}},
      {"list_assumptions", {{"projectId", project}}},
      {"update_assumption_status", {{"projectId", project}, {"id", "x"}, {"status", "no"}}},
      {"list_experiments", {{"projectId", project}}},
      {"create_experiment", {{"projectId", project}, {"input", {{"decidedThreshold", ""}}}}},
      {"update_experiment", {{"projectId", project}, {"id", "x"}, {"input", Json::object()}}},
      {"list_evidence", {{"projectId", project}}},
      {"pick_venture_documents", {{"projectId", project}, {"docType", "Deck"}}},
      {"list_venture_documents", {{"projectId", project}}},
      {"get_venture_document_content", id},
      {"delete_venture_document", id},
      {"pick_venture_build_repository", {{"projectId", project}}},
  };
}

TEST_F(VentureCommands, EveryCommandAsksForAVentureFirst) {
  // Many of these arguments are also wrong in value, such as phase 99, verdict "no" and type
  // "Deck". Getting the project error for all of them shows that the venture check comes first.
  for (const auto& [name, args] : every_command("c1")) {
    const Answer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, error(400, "Project is not a venture")) << name;
  }
  // An id that matches no project is told apart from one of the wrong kind: 404 here, 400 above.
  for (const auto& [name, args] : every_command("proj_none")) {
    EXPECT_EQ(call(name, args).value, error(404, "Project not found")) << name;
  }
  // Neither picker may bother the user before the project has been accepted.
  EXPECT_TRUE(host->dialogs.empty());
  // With a real venture the next check is reached, and the bad type is still refused without a
  // dialog.
  EXPECT_EQ(call("pick_venture_documents", {{"projectId", "v1"}, {"docType", "Deck"}}).value,
            error(400, "Invalid venture document type"));
  EXPECT_TRUE(host->dialogs.empty());
}

TEST_F(VentureCommands, AnUntouchedVentureStartsAtPhaseZeroWithElevenEmptySlots) {
  const Json state = ok("get_venture_state", {{"projectId", "v1"}});
  EXPECT_EQ(state["currentPhase"], 0);
  int empty = 0;
  for (const char* slot :
       {"ideaBrief", "problemFrame", "icp", "marketMemo", "competitorMap", "validationRoadmap",
        "strategyMemo", "mvpScope", "prd", "uxFlow", "feasibilityMemo"}) {
    // Adds 1 for a null slot. at() throws on an absent key, so a slot missing from the answer
    // cannot pass for an empty one.
    empty += state.at(slot).is_null();
  }
  EXPECT_EQ(empty, 11);
  const Json steps = ok("venture_next_steps", {{"projectId", "v1"}});
  // Fatal on purpose, because the next line indexes the first step.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["label"], "Take the checkpoint for \u201CWhat are we working with?\u201D");
  EXPECT_EQ(ok("list_phase_gates", {{"projectId", "v1"}}), Json::array());
  EXPECT_EQ(ok("list_evidence", {{"projectId", "v1"}}), Json::array());
  EXPECT_EQ(ok("list_venture_documents", {{"projectId", "v1"}}), Json::array());
}

TEST_F(VentureCommands, AParkedScorecardIsAnsweredForItsPhaseOnlyAndOutlivesADecision) {
  // Parked straight into the environment, where the command looks it up.
  agent::park_scorecard(env.pending_scorecards, "v1", 0,
                        {.recommendation = "advance", .summary = "Go"});
  const Json card{{"recommendation", "advance"},
                  {"targetPhase", nullptr},
                  {"summary", "Go"},
                  {"evidenceFor", Json::array()},
                  {"evidenceAgainst", Json::array()},
                  {"openRisks", Json::array()}};
  EXPECT_EQ(ok("venture_pending_scorecard", {{"projectId", "v1"}, {"phase", 0}}), card);
  EXPECT_EQ(ok("venture_pending_scorecard", {{"projectId", "v1"}, {"phase", 1}}), nullptr);
  // A phase that cannot exist gets the same null as one without a card, not an error.
  EXPECT_EQ(ok("venture_pending_scorecard", {{"projectId", "v1"}, {"phase", -1}}), nullptr);
  // Leaves out the target phase and recommendation, which shows that both may be absent.
  ok("decide_phase_gate",
     {{"projectId", "v1"}, {"input", {{"phase", 0}, {"verdict", "pivot"}, {"rationale", "r"}}}});
  // Recording a decision does not remove the parked card.
  EXPECT_EQ(ok("venture_pending_scorecard", {{"projectId", "v1"}, {"phase", 0}}), card);
  // Text is not converted to a number, so "0" fails although 0 succeeded above.
  const Answer text_phase =
      call("venture_pending_scorecard", {{"projectId", "v1"}, {"phase", "0"}});
  EXPECT_FALSE(text_phase.ok);
}

TEST_F(VentureCommands, ADecisionAnswersItsRowWithTheSnapshot) {
  const Json gate =
      ok("decide_phase_gate", {{"projectId", "v1"},
                               {"input",
                                {{"phase", 7},
                                 {"verdict", "advance"},
                                 {"targetPhase", nullptr},
                                 {"rationale", " ready "},
                                 {"recommendation", "Keep going — the signal is strong"}}}});
  // The spaces around " ready " are trimmed before the row is stored.
  EXPECT_EQ(gate["rationale"], "ready");
  EXPECT_EQ(gate["evidenceSnapshot"],
            (Json{{"assumptions", Json::array()}, {"evidence", Json::array()}}));
  EXPECT_EQ(gate["targetPhase"], nullptr);
  const Json state = ok("get_venture_state", {{"projectId", "v1"}});
  // Advancing from phase 7 with a null target moves to the next phase, 8.
  EXPECT_EQ(state["currentPhase"], 8);
  // The state and the gate carry the same timestamp for one decision.
  EXPECT_EQ(state["updatedAt"], gate["decidedAt"]);
}

TEST_F(VentureCommands, DocumentsComeThroughTheDialog) {
  fs::create_directories(scratch / "picked");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // import reads it.
  std::ofstream(scratch / "picked/Notes.MD") << "# Notes";
  // The same file is picked twice to force a name clash: the second copy becomes Notes-2.md, with
  // the extension in lower case.
  host->picked = std::vector<fs::path>{scratch / "picked/Notes.MD", scratch / "picked/Notes.MD"};
  const Json imported = ok("pick_venture_documents", {{"projectId", "v1"}, {"docType", "note"}});
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[1]["path"], (scratch / "artifacts/v1/venture-documents/Notes-2.md").string());
  const Json content =
      ok("get_venture_document_content", {{"projectId", "v1"}, {"id", imported[0]["id"]}});
  EXPECT_EQ(content, (Json{{"content", "# Notes"}, {"format", "markdown"}, {"truncated", false}}));
  EXPECT_EQ(ok("delete_venture_document", {{"projectId", "v1"}, {"id", imported[0]["id"]}}),
            nullptr);
  // Two were imported and one deleted, so one is left.
  EXPECT_EQ(ok("list_venture_documents", {{"projectId", "v1"}}).size(), 1u);

  // The same dismissal has two outcomes: an empty list from the document picker, and a failure
  // from the repository picker.
  host->picked = std::nullopt;
  EXPECT_EQ(ok("pick_venture_documents", {{"projectId", "v1"}, {"docType", "note"}}),
            Json::array());
  EXPECT_EQ(call("pick_venture_build_repository", {{"projectId", "v1"}}).value,
            error(400, "Build handoff cancelled"));
}

}  // namespace
}  // namespace vorlik::commands
