// Whole runs of founder and product-design threads, and of build threads in a founder role,
// on the roads the venture work gives the kinds of thread.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/providers/run_provider.hpp"
#include "agent/run/run_task_fixture.hpp"
#include "agent/venture/venture_roads.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;
using testing::answer;
using vorlik::testing::FakeChatProvider;

// Runs whole threads through the general run fixture, with the venture's roads put in place of the
// roads it would otherwise use.
class VentureRun : public testing::RunTask {
 protected:
  // Set in the body, when `pending_` already exists although it is declared further down. The
  // roads hold copies of it, and tests read parked scorecards back through this one.
  VentureRun() { roads_ = venture_kind_roads(pending_); }

  PendingScorecards pending_;
};

TEST_F(VentureRun, AProductDesignMessageIsAnsweredByThePersonaAndStoredAsTheReply) {
  azure_.push(answer("Prototype at checkout/."));
  const std::string thread = make_thread(db::ThreadKind::product_design);
  // The last argument names the persona, so neither hint words nor a router has a say in who
  // answers.
  run(message(thread, "Sketch the checkout", "designer"));

  const auto stored = messages(thread);
  // The user's message is stored first and the reply second, so index 1 is the reply.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].role, "assistant");
  EXPECT_EQ(stored[1].content, "Prototype at checkout/.");
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  EXPECT_EQ(item.state["flowName"], "Product Design");
  // A persona run has a flow name to show but no stored flow behind it, hence the null id.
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
  // The workspace is the project's own folder under the designs directory, and the prompt has to
  // spell out that path.
  EXPECT_NE(prompt.find("Your workspace is " + (settings_.designs_dir / project_id_).string()),
            std::string::npos);
}

TEST_F(VentureRun, BothPersonasAnswerAMessageThatAsksForASpecAndAScreen) {
  // Answers are handed out in the order they were pushed, so the first goes to the specialist and
  // the second to the designer. Swapping the pushes would put each text under the other's heading.
  azure_.push(answer("The PRD, in three parts."));
  azure_.push(answer("A landing screen."));
  const std::string thread = make_thread(db::ThreadKind::product_design);
  run(message(thread, "Write the PRD and redesign the landing screen"));

  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].content,
            "## Product Specialist\nThe PRD, in three parts.\n\n## UI Designer\nA landing screen.");
  const auto bodies = azure_.request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The personas take turns rather than run side by side: the second prompt quotes what the first
  // one answered.
  EXPECT_NE(user_text(bodies[1]).find("# The Product Specialist's take on this message (same "
                                      "turn)\nThe PRD, in three parts."),
            std::string::npos);
  const db::ThreadRunItem item = stored_run(thread);
  ASSERT_EQ(item.state["steps"].size(), 2u);
  EXPECT_EQ(item.state["steps"][0]["id"], "specialist");
  EXPECT_EQ(item.state["steps"][1]["id"], "designer");
}

TEST_F(VentureRun, TheOllamaRouterPicksThePersonaWhenNoHintDecidesOnceOllamaIsSetUp) {
  FakeChatProvider ollama{"/ollama"};
  // One router answer serves both runs below. The first run must not ask for it, so it is still
  // waiting when the second does.
  ollama.push(
      {.chunks = {json{{"message", {{"role", "assistant"}, {"content", "Designer."}}}}.dump()},
       .content_type = "application/json"});
  // An address without a key does not make Ollama set up, which is the state the first run is
  // meant to see.
  settings_.providers[ProviderKind::ollama].base_url = ollama.base_url();
  azure_.push(answer("Questions first."));
  const std::string unset = make_thread(db::ThreadKind::product_design);
  run(message(unset, "Hello there"));
  EXPECT_TRUE(ollama.requests().empty());
  // With no hint words and no router to ask, the specialist is the fallback.
  EXPECT_EQ(stored_run(unset).state["steps"][0]["id"], "specialist");
  EXPECT_EQ(messages(unset).back().content, "Questions first.");

  // The key is all that changes between the runs. The message is the same, so a different persona
  // can come from nothing but the router's answer.
  settings_.providers[ProviderKind::ollama].api_key = "ollama-key";
  azure_.push(answer("A page."));
  const std::string thread = make_thread(db::ThreadKind::product_design);
  run(message(thread, "Hello there"));

  const auto routed = ollama.request_bodies();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0]["model"], "gpt-oss:120b");
  // The router's answer is read as one whole JSON reply, not as a stream.
  EXPECT_EQ(routed[0]["stream"], false);
  // The user's words travel unchanged as the second entry of the conversation.
  EXPECT_EQ(routed[0]["messages"][1]["content"], "Hello there");
  EXPECT_EQ(stored_run(thread).state["steps"][0]["id"], "designer");
}

TEST_F(VentureRun, AFounderThreadOnOllamaAsksItsRouterInOnePlainChatCall) {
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
    // Only the router's question reaches the fake server. The founder step is answered right here,
    // which keeps the request count below at one.
    if (request.router_question) return run_provider(std::move(request), sinks, provider);
    return StepCompleted{.text = "Drafted."};
  };
  const std::string thread = make_thread(db::ThreadKind::founder);
  RunRequest request = message(thread, "Hello there");
  // The whole session is replaced, so the router's provider and model both come from here, and the
  // model name must turn up in the request.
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
  // Checked with an assertion that stops the test, because indexing into an empty array on the
  // next line would be undefined.
  ASSERT_FALSE(item.state["steps"].empty());
  EXPECT_EQ(item.state["steps"][0]["agentName"], "Ollama Cloud · PRD Agent");
}

// A message that no rule places goes to a router model through the run's step runner: for a
// founder thread the session's, else a stored template's, and its answer names the role; for a
// product-design thread Ollama's, and its answer names the persona. The run shows nothing of
// the router.
TEST_F(VentureRun, TheRouterModelOfEachKindIsChosenAskedAndKeptOutOfTheRun) {
  // Makes Ollama available to every case. Claude gets no key, and one case depends on that.
  settings_.providers[ProviderKind::ollama].api_key = "ollama-key";
  struct Template {
    std::string id;
    std::string name;
    std::string role;
    std::string provider;
    std::string model;
  };
  // What the router was asked and where. The defaulted comparison lets a whole list of these be
  // checked in one expectation.
  struct Asked {
    ProviderKind provider;
    std::string model;
    std::string text;
    bool operator==(const Asked&) const = default;
  };
  struct Case {
    db::ThreadKind kind;
    std::string name;
    std::string model;
    std::string role;
    std::vector<Template> templates;
    std::string message;
    std::string reply;
    // Empty when the router must not be asked at all; the case's `reply` is then a decoy that
    // would change the agent if it were used.
    std::optional<Asked> asked;
    std::string agent;
  };
  // The names and the order in the table are picked so that neither can pass for the rule. The
  // co-founder is named Z and is stored after the coder, yet wins; the planner is stored before
  // the reviewer named A, yet the reviewer counts as first.
  const Template cofounder{"agent_cofounder-agent", "Z", "cofounder-agent", "ollama", "co-model"};
  const Template first{"agent_a", "A", "reviewer", "ollama", "first-model"};
  const Template coder{"agent_b", "B", "coder", "ollama", "coder-model"};
  const Template planner{"agent_c", "C", "planner", "ollama", "planner-model"};
  // The reply in the first case names prd-agent before icp-agent, and the ICP Agent still runs,
  // because the role table's order decides and not the order in the reply. Its co-founder template
  // is passed over since the session has a model. A blank model, even a single space, moves on to
  // the co-founder template, then a coder, then the first template, then the session's provider
  // with an empty model. When no role comes out of this, the Idea Intake Agent takes the message.
  // Product-design cases ignore the session's model and ask for gpt-oss:120b.
  const std::vector<Case> cases = {
      {db::ThreadKind::founder,
       "the session's model; two roles named, the role table's order wins",
       "s-model",
       "founder-router",
       {cofounder},
       "Hello there",
       "prd-agent, or else icp-agent",
       Asked{ProviderKind::azure, "s-model", "Hello there"},
       "Azure OpenAI · ICP Agent"},
      {db::ThreadKind::founder,
       "a blank model takes the co-founder template",
       " ",
       "founder-router",
       {coder, cofounder},
       "Hello there",
       "market-research-agent",
       Asked{ProviderKind::ollama, "co-model", "Hello there"},
       "Azure OpenAI · Market Research Agent"},
      {db::ThreadKind::founder,
       "else the first coder",
       "",
       "founder-router",
       {first, coder},
       "Hello there",
       "gtm-agent",
       Asked{ProviderKind::ollama, "coder-model", "Hello there"},
       "Azure OpenAI · GTM Agent"},
      {db::ThreadKind::founder,
       "else the first template",
       "",
       "founder-router",
       {planner, first},
       "Hello there",
       "risk-agent",
       Asked{ProviderKind::ollama, "first-model", "Hello there"},
       "Azure OpenAI · Risk Agent"},
      {db::ThreadKind::founder,
       "no templates: the session's provider",
       "",
       "founder-router",
       {},
       "Hello there",
       "outreach-agent",
       Asked{ProviderKind::azure, "", "Hello there"},
       "Azure OpenAI · Outreach Agent"},
      {db::ThreadKind::founder,
       "a provider not set up is not asked",
       "",
       "founder-router",
       {{"agent_cofounder-agent", "Z", "cofounder-agent", "claude", "c-model"}},
       "Hello there",
       "prd-agent",
       std::nullopt,
       "Azure OpenAI · Idea Intake Agent"},
      {db::ThreadKind::founder,
       "a reply naming no role",
       "s-model",
       "",
       {},
       "Hello there",
       "No idea.",
       Asked{ProviderKind::azure, "s-model", "Hello there"},
       "Azure OpenAI · Idea Intake Agent"},
      {db::ThreadKind::founder,
       "the reroute words alone are the message",
       "s-model",
       "founder-router",
       {},
       "wrong agent",
       "ux-flow-agent",
       Asked{ProviderKind::azure, "s-model", "wrong agent"},
       "Azure OpenAI · UX Flow Agent"},
      {db::ThreadKind::founder,
       "a founder role of the session is kept",
       "s-model",
       "prd-agent",
       {},
       "founder journey phase 3",
       "icp-agent",
       std::nullopt,
       "Azure OpenAI · PRD Agent"},
      {db::ThreadKind::product_design,
       "no hint words: Ollama's persona router",
       "s-model",
       "",
       {cofounder},
       "Hello there",
       "The UI Designer.",
       Asked{ProviderKind::ollama, "gpt-oss:120b", "Hello there"},
       "UI Designer"},
      {db::ThreadKind::product_design,
       "an answer naming no persona",
       "",
       "",
       {},
       "Hello there",
       "maybe",
       Asked{ProviderKind::ollama, "gpt-oss:120b", "Hello there"},
       "Product Specialist"},
      {db::ThreadKind::product_design,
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
    // All cases share one database, so templates left by the case before would take part in the
    // choice.
    db::testing::execute(*db_, "DELETE FROM agents");
    for (const Template& stored : test.templates) {
      db::testing::execute(
          *db_, fmt::format("INSERT INTO agents (id, name, role, provider, model) VALUES ('{}', "
                            "'{}', '{}', '{}', '{}')",
                            stored.id, stored.name, stored.role, stored.provider, stored.model));
    }
    // New for each case and filled through a reference by the step runner below, so it has to live
    // until the run is over.
    std::vector<Asked> asked;
    RunResources resources = this->resources();
    // The router's step streams, logs, calls a tool and reports usage; none of it may show.
    resources.run_step = [&](StepRequest request, const StepSinks& sinks,
                             ProviderKind provider) -> StepOutcome {
      // The agent's own step gives a fixed text, which makes any router words that leak into its
      // output easy to spot.
      if (!request.router_question) return StepCompleted{.text = "Drafted."};
      // Recorded before anything is sent to the sinks, with the provider that the run chose for
      // the question.
      asked.push_back({provider, request.model, request.prompt});
      sinks.output("routing…");
      sinks.thought("which role?");
      sinks.log("router log");
      sinks.tool(ToolEvent{.call_id = "c1", .name = "read_file"});
      return StepCompleted{.usage = records::StepUsage{.input_tokens = 9}, .text = test.reply};
    };
    const std::string thread = make_thread(test.kind);
    RunRequest request = message(thread, test.message);
    // Only the model and role are changed; the provider stays as the fixture's message set it,
    // which is Azure in the cases that fall back to the session.
    request.session->model = test.model;
    request.session->role = test.role;
    run(std::move(request), std::move(resources));

    // Compares the count as well as the content: one question at most, and none where the case
    // expects none.
    EXPECT_EQ(asked, test.asked ? std::vector<Asked>{*test.asked} : std::vector<Asked>{});
    const db::ThreadRunItem item = stored_run(thread);
    EXPECT_EQ(item.status, "done");
    // The router's call must not be listed as a step of its own.
    ASSERT_EQ(item.state["steps"].size(), 1u);
    const json& step = item.state["steps"][0];
    EXPECT_EQ(step["agentName"], test.agent);
    EXPECT_EQ(step["output"], "Drafted.");
    EXPECT_TRUE(step["logs"].empty());
    // Missing and null count alike here; the router's 9 input tokens must not be charged to the
    // agent's step.
    EXPECT_TRUE(step.value("usage", json()).is_null());
    EXPECT_TRUE(step.value("thought", std::string()).empty());
  }
}

// Ollama is not set up here either, yet the error has to name OpenAI alone: what counts is the
// session that the personas answer with.
TEST_F(VentureRun, AProductDesignThreadChecksOnlyTheSessionsProvider) {
  const std::string thread = make_thread(db::ThreadKind::product_design);
  RunRequest request = message(thread, "Sketch it", "designer");
  request.session->provider = ProviderKind::openai;
  run(std::move(request));
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  EXPECT_EQ(item.state["error"],
            "This run needs providers that aren't set up yet: OpenAI. Configure them in Settings "
            "→ Providers, or switch to a different provider.");
  // The run is refused before any provider is called, so not even the fixture's Azure server hears
  // of it.
  EXPECT_TRUE(azure_.request_bodies().empty());
}

TEST_F(VentureRun, AFounderRunKeepsItsReplyWhenTheVentureRefusesARowButNotWhenTheStoreFails) {
  // The artifact exists but belongs to another project, so the evidence that points to it is
  // refused by the venture and not for being unknown.
  db::testing::execute(*db_,
                       "INSERT INTO projects (id, name, kind) VALUES ('proj_2', 'Other', "
                       "'venture'); INSERT INTO artifacts (id, project_id, kind, slug, title) "
                       "VALUES ('art_far', 'proj_2', 'plan', 'far', 'Far')");
  // The evidence holds one good assumption, one experiment that will be refused and one good
  // experiment after it, which shows whether a refusal stops the rows that follow.
  azure_.push(
      answer("Plan ready.\n```evidence-json\n{\"assumptions\":[{\"statement\":\"Kept\"}],"
             "\"experiments\":[{\"design_artifact_id\":\"art_far\",\"decided_threshold\":\"t\"},"
             "{\"decided_threshold\":\"after\"}]}\n```\n```gate-scorecard\n{\"recommendation\":"
             "\"validate\"}\n```"));
  const std::string thread = make_thread(db::ThreadKind::build);
  RunRequest request = message(thread, "Plan the validation");
  // A build thread becomes venture work through the session's role alone.
  request.session->role = "validation-agent";
  RunResources shared = resources();
  run(std::move(request), shared);

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  const auto stored = messages(thread);
  ASSERT_EQ(stored.size(), 2u);
  // Both blocks are cut and the line breaks left at the end are trimmed, so just the sentence
  // remains.
  EXPECT_EQ(stored[1].content, "Plan ready.");
  EXPECT_EQ(channel_->last()["type"], "runFinished");
  ASSERT_EQ(item.state["steps"].size(), 1u);
  // The refusal shows up as a warning in the step's log, and the run still counts as done.
  EXPECT_EQ(item.state["steps"][0]["logs"],
            json::array({"⚠ Could not persist evidence: Design artifact does not belong to this "
                         "venture"}));
  EXPECT_EQ(db::testing::integer(*db_, "SELECT count(*) FROM assumptions WHERE statement = 'Kept'"),
            1);
  // The experiment with threshold "t" is gone, while "after" was stored even though it came later
  // in the same block.
  EXPECT_EQ(db::testing::texts(*db_, "SELECT decided_threshold FROM experiments"),
            std::vector<std::string>{"after"});
  EXPECT_EQ(find_pending_scorecard(pending_, project_id_, 0).value().recommendation, "validate");

  // A store that cannot be written still ends the run, its scorecard parked all the same.
  db::testing::execute(*db_,
                       "CREATE TRIGGER frozen BEFORE INSERT ON experiments BEGIN "
                       "SELECT RAISE(ABORT, 'experiments are frozen'); END");
  // Nothing is wrong with this evidence itself. The trigger makes its insert fail, so the error
  // comes from the database and not from the venture's own checks.
  azure_.push(
      answer("Again.\n```evidence-json\n{\"experiments\":[{\"decided_threshold\":\"new\"}]}"
             "\n```\n```gate-scorecard\n{\"recommendation\":\"pivot\"}\n```"));
  // A new thread, so that the message count below covers this run alone.
  const std::string failing = make_thread(db::ThreadKind::build);
  RunRequest again = message(failing, "Plan it again");
  again.session->role = "validation-agent";
  run(std::move(again), shared);
  // The trigger's own words are carried through to the user behind the two prefixes.
  const std::string failure =
      "Failed to persist founder evidence: Database error: experiments are frozen";
  EXPECT_EQ(stored_run(failing).status, "error");
  EXPECT_EQ(stored_run(failing).state["error"], failure);
  // Just the user's message is there: when reporting fails, the reply is not stored.
  EXPECT_EQ(messages(failing).size(), 1u);
  EXPECT_EQ(channel_->last()["message"], failure);
  // The scorecard was parked in spite of the failed evidence, and it takes the place of the
  // "validate" left by the first run for the same project.
  EXPECT_EQ(find_pending_scorecard(pending_, project_id_, 0).value().recommendation, "pivot");
}

}  // namespace
}  // namespace vorlik::agent
