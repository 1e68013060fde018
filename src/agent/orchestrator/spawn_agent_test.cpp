/*
 * Runs the tool against an in-memory database and a fake child runner that records each request
 * and answers at once. The tests cover refused calls, the choice of model, role and effort for
 * each child, the exact answer text, and the description and schema shown to the model. No real
 * agent or provider takes part, so whatever a child would receive can be read from the harness
 * afterwards.
 */
#include "agent/orchestrator/spawn_agent.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "db/open.hpp"
#include "db/repos/agents.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// The callback in `spawn` keeps a plain pointer to this harness, so the harness must stay in place
// and outlive any run that uses the context.
struct SpawnHarness {
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
  std::mutex mutex;
  std::vector<ChildRequest> started;
  std::shared_ptr<SpawnContext> spawn = [this] {
    auto context = std::make_shared<SpawnContext>();
    // Each provider counts as ready, so no child here is refused for missing setup.
    context->provider_ready = [](const settings::EffectiveSettings&, records::ProviderKind) {
      return true;
    };
    context->run_child = [this](const ChildRequest& request, const ChildRunSettings&) {
      // Children run at the same time, and the lock keeps their additions to the list from
      // colliding.
      std::lock_guard lock(mutex);
      started.push_back(request);
      // Only two of the counts are set, so the usage line must leave out the cost and the other
      // counts.
      return ChildRunResult{.usage = records::StepUsage{.output_tokens = 12, .total_tokens = 40},
                            .label = request.label,
                            .status = "done",
                            .output = "did " + request.label,
                            .run_id = "run_" + request.label};
    };
    return context;
  }();

  SpawnAgentParent parent() {
    return SpawnAgentParent{.db = db,
                            .repo_path = "/work/app",
                            .model = "parent-model",
                            .provider = records::ProviderKind::ollama,
                            .spawn = spawn};
  }

  // Children start concurrently: find them by label.
  const ChildRequest& child(std::string_view label) {
    // The reference returned points into `started`, so use it only after the call has ended and no
    // further child can be added.
    std::lock_guard lock(mutex);
    for (const ChildRequest& request : started)
      if (request.label == label) return request;
    // ADD_FAILURE marks the test as failed but does not leave the function, so something must
    // still be returned. front() needs at least one started child, which the caller has to check
    // first.
    ADD_FAILURE() << "no child " << label;
    return started.front();
  }

  std::string call(const std::string& arguments) {
    return spawn_agents(parent(), json::parse(arguments));
  }
};

TEST(SpawnAgent, RefusesBadCallsWithoutStartingAnything) {
  struct Case {
    std::string arguments;
    std::string answer;
  };
  SpawnHarness harness;
  // Indexes in the messages count from zero. The case with labels "a" and "b" has a valid first
  // entry, which must not start either.
  for (const Case& c : std::vector<Case>{
           {R"({})", "Error: spawn_agent requires an agents array."},
           {R"({"agents":{}})", "Error: spawn_agent requires an agents array."},
           {R"({"agents":[]})", "Error: spawn_agent requires at least one agent specification."},
           {R"({"agents":[3]})", "Error: spawn_agent agents[0] must be an object."},
           {R"({"agents":[{"label":"  ","task":"t"}]})",
            "Error: spawn_agent agents[0] must include a non-empty label."},
           {R"({"agents":[{"label":"a","task":"t"},{"label":"b"}]})",
            "Error: spawn_agent agents[1] must include a non-empty task."},
           {R"({"agents":[{"label":"a","task":"t","context":"x"}]})",
            "Error: spawn_agent agents[0] context must be an array."},
           {R"({"agents":[{"label":"a","task":"t","context":["ok",""]}]})",
            "Error: spawn_agent agents[0] context entries must be strings."},
       })
    EXPECT_EQ(harness.call(c.arguments), c.answer) << c.arguments;
  EXPECT_TRUE(harness.started.empty());

  // The level now equals the limit, which is already too deep. The arguments are valid, so the
  // refusal can come only from the depth.
  harness.spawn->level = 3;
  EXPECT_EQ(harness.call(R"({"agents":[{"label":"a","task":"t"}]})"),
            "Error: sub-agent depth limit (3) reached — complete the task yourself instead of "
            "spawning further agents.");
}

TEST(SpawnAgent, ChildrenRunOnTheParentsProviderAndReportInOrder) {
  SpawnHarness harness;
  const auto inserted = db::insert_agent_row(*harness.db,
                                             {.name = "Careful Reviewer",
                                              .provider = records::ProviderKind::ollama,
                                              .model = "template-model",
                                              .role = "reviewer",
                                              .system_prompt = "Be strict.",
                                              .max_iterations = 9},
                                             std::nullopt, false);
  ASSERT_TRUE(inserted) << inserted.error().message;

  // Each entry tries one rule: "rev" finds its template despite the different case and has its
  // context trimmed, "cl" names another provider, "own" names the parent's in capitals, "bad" has
  // an unknown effort, and "none" gives just part of a template's name.
  const std::string answer = harness.call(R"({"agents":[
      {"label":"rev","task":"Review it","agent_name":"careful REVIEWER","context":[" c1 ","c2"]},
      {"label":"cl","task":"t","provider":"Claude","model":"claude-x"},
      {"label":"own","task":"t","provider":"OLLAMA","model":"own-model","effort":"HIGH"},
      {"label":"bad","task":"t","effort":"huge"},
      {"label":"none","task":"t","agent_name":"Careful"}]})");

  // The blocks follow the order of the entries, although the children run concurrently, and
  // refused ones appear among them without a run id.
  EXPECT_EQ(answer,
            "## rev — done\nrun: run_rev\ntoken usage: output=12, total=40\ndid rev\n\n"
            "## cl — done\nrun: run_cl\ntoken usage: output=12, total=40\ndid cl\n\n"
            "## own — done\nrun: run_own\ntoken usage: output=12, total=40\ndid own\n\n"
            "## bad — error\nrun: not assigned\nError: Unknown effort for bad.\n\n"
            "## none — error\nrun: not assigned\nError: Unknown agent template 'Careful' for "
            "'none'.\n");
  // An ASSERT, because the lookups below rely on the list not being empty.
  ASSERT_EQ(harness.started.size(), 3u);
  const ChildRequest& rev = harness.child("rev");
  EXPECT_EQ(rev.model, "template-model");
  EXPECT_EQ(rev.role, "reviewer");
  // The template's 9 replaces the default of 12 used without a template.
  EXPECT_EQ(rev.max_iterations, 9u);
  EXPECT_EQ(rev.prompt,
            "# Your task\nReview it\n\n# Context\nc1\nc2\n\n# Repository context\nYou are "
            "operating on the repository \"app\" located at /work/app. You have full access to "
            "read, modify, create, and run anything in this repository.");
  EXPECT_EQ(harness.child("cl").provider, records::ProviderKind::ollama);
  EXPECT_EQ(harness.child("cl").model, "parent-model");
  EXPECT_EQ(harness.child("own").model, "own-model");
  EXPECT_EQ(harness.child("own").effort, records::EffortLevel::high);
  // Five entries were given, but "bad" and "none" were refused before claiming a slot, so three
  // are taken.
  EXPECT_EQ(harness.spawn->child_slots->load(), 3u);
}

TEST(SpawnAgent, TheToolDescribesTheParentsProviderAndTheTemplates) {
  SpawnHarness harness;
  const tools::ToolDefinition tool = spawn_agent_tool_schema(harness.parent());
  EXPECT_EQ(tool.name, "spawn_agent");
  EXPECT_NE(tool.description.find("Every sub-agent runs on your own provider (Ollama); "
                                  "templates or requests naming another provider are run on "
                                  "Ollama with your model instead."),
            std::string::npos);
  EXPECT_NE(tool.description.find("Valid role ids: assistant, coder, planner,"), std::string::npos);
  // The database holds no templates here, so the description must end with the placeholder line.
  EXPECT_TRUE(tool.description.ends_with(
      "Depth limit: 3 nested levels. Per-root children limit: 100.\nAvailable agent templates:\n"
      "(no saved agent templates — specify role + provider + model explicitly)"));
  EXPECT_EQ(tool.parameters["required"], json::array({"agents"}));
  EXPECT_EQ(tool.parameters["properties"]["agents"]["items"]["required"],
            json::array({"label", "task"}));
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
