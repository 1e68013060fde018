// What create and update of flows and agent templates refuse, through the dispatcher: the first
// failing rule decides, in the order the rules are tested.
#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

// Adds nothing to the base fixture but a suite name of its own; run, refusal and db come from the
// base. GoogleTest builds a new fixture object for each TEST_F, while all rows of the table below
// share one.
class TemplateRules : public testing::ThreadCommandTest {};

// One call and its whole expected outcome. The arguments are kept as JSON text and parsed only
// when the row runs.
struct Case {
  const char* command;
  const char* args;
  // "ok", or the refusal as "<status> <message>".
  const char* expected;
};

// The names are matched exactly: "Claude" gets this refusal, "claude" passes. The message lists
// the names in a fixed order, and the comparison covers all of it.
constexpr const char* kProviders =
    "400 Invalid request: steps.provider must be one of claude, codex, chatgpt, anthropic, "
    "openai, azure, grok, ollama, openrouter, huggingface, cerebras";
// Expected for both 0 and 101, the values just outside the range. The same limit on an agent
// template is worded without the "steps." prefix.
constexpr const char* kIterations =
    "400 Invalid request: steps.maxIterations must be between 1 and 100";
// Shorter than the list for flow steps: chatgpt, grok and openrouter are accepted or listed there
// but refused for a template.
constexpr const char* kAgentProviders =
    "400 Invalid request: provider must be one of ollama, codex, claude";

// A flow of the given steps; a claude template with the given fields.
#define FLOW(steps) R"({"input":{"name":"f","steps":)" steps "}}"
// Both macros work by joining adjacent string literals, so the argument must itself be a literal.
// Here it follows a comma and must hold at least one field, or the JSON would end in a stray
// comma.
#define AGENT(fields) R"({"input":{"name":"a","provider":"claude","model":"m",)" fields "}}"

// Many rows break two rules at once, so the expected message shows which is tested first. Within a
// step the order is provider, effort, maxIterations, temperature, mode, maxCompletionPasses, loop:
// temperature 2.0000001 with mode "x" reports the temperature. Other rows sit on the limits: 1 and
// 100 iterations pass, 0 and 101 do not; 50 completion passes are allowed, 51 are not. Only an
// empty name is refused; a single space passes. When adding a rule, add a row that also breaks its
// neighbour.
const Case kCases[] = {
    // Flows: the name first, even before an empty step list.
    {"create_flow", R"({"input":{"name":"","steps":[]}})",
     "400 Invalid request: name must not be empty"},
    {"create_flow", R"({"input":{"name":" ","steps":[{"provider":"claude"}]}})", "ok"},
    {"create_flow", FLOW("[]"), "400 Invalid request: steps must contain at least 1 step"},
    // The provider of the first step before the mode of the second.
    {"create_flow", FLOW(R"([{"provider":"Claude"},{"provider":"claude","mode":""}])"), kProviders},
    {"create_flow", FLOW(R"([{"provider":"chatgpt"},{"provider":"grok"}])"), "ok"},
    {"create_flow", FLOW(R"([{"provider":"claude","effort":"HIGH","maxIterations":0}])"),
     "400 Invalid request: steps.effort must be one of low, medium, high, xhigh, max, ultra"},
    {"create_flow", FLOW(R"([{"provider":"claude","effort":"xhigh"}])"), "ok"},
    {"create_flow", FLOW(R"([{"provider":"claude","maxIterations":0,"temperature":9}])"),
     kIterations},
    {"create_flow", FLOW(R"([{"provider":"claude","maxIterations":1}])"), "ok"},
    {"create_flow", FLOW(R"([{"provider":"claude","maxIterations":100,"temperature":2}])"), "ok"},
    {"create_flow", FLOW(R"([{"provider":"claude","maxIterations":101}])"), kIterations},
    {"create_flow", FLOW(R"([{"provider":"claude","temperature":2.0000001,"mode":"x"}])"),
     "400 Invalid request: steps.temperature must be between 0 and 2"},
    {"create_flow", FLOW(R"([{"provider":"claude","mode":"Single","maxCompletionPasses":0}])"),
     "400 Invalid request: steps.mode must be one of single, plan-executor, fan-out"},
    {"create_flow", FLOW(R"([{"provider":"claude","maxCompletionPasses":51,"loop":{"to":""}}])"),
     "400 Invalid request: steps.maxCompletionPasses must be between 1 and 50"},
    {"create_flow", FLOW(R"([{"provider":"claude","maxCompletionPasses":0}])"),
     "400 Invalid request: steps.maxCompletionPasses must be between 1 and 50"},
    {"create_flow",
     FLOW(R"([{"provider":"claude","maxCompletionPasses":50,"loop":{"to":"x","maxLoops":10}},
              {"provider":"claude","maxCompletionPasses":1,"loop":{"to":" ","maxLoops":0}}])"),
     "ok"},
    {"create_flow", FLOW(R"([{"provider":"claude","loop":{"to":"x","maxLoops":11}}])"),
     "400 Invalid request: steps.loop.maxLoops must be between 0 and 10"},
    {"create_flow", FLOW(R"([{"provider":"claude","mode":"fan-out","branches":[]}])"),
     "400 Invalid request: fan-out steps must contain at least 1 branch"},
    {"create_flow", FLOW(R"([{"provider":"claude","mode":"fan-out","branches":[{"provider":"codex",
          "mode":"plan-executor","maxCompletionPasses":0}]}])"),
     "400 Invalid request: fan-out branches.mode must be single"},
    // A branch is named as a step; its loop is tested although it is dropped.
    {"create_flow", FLOW(R"([{"provider":"claude","mode":"fan-out","branches":[{"provider":"codex",
          "temperature":-0.1}]}])"),
     "400 Invalid request: steps.temperature must be between 0 and 2"},
    {"create_flow", FLOW(R"([{"provider":"claude","mode":"fan-out","branches":[{"provider":"codex",
          "loop":{"to":""}}]}])"),
     "400 Invalid request: steps.loop.to must not be empty"},
    // Branches of a step that is not fan-out are not looked at.
    {"create_flow", FLOW(R"([{"provider":"claude","branches":[{"provider":"nope"}]}])"), "ok"},
    // Validation before the lookup of the id.
    {"update_flow", R"({"id":"flow_missing","input":{"name":"","steps":[]}})",
     "400 Invalid request: name must not be empty"},
    {"update_flow", R"({"id":"flow_missing","input":{"name":"f","steps":[{"provider":"codex"}]}})",
     "404 Flow not found"},

    // Agent templates.
    {"create_agent", R"({"input":{"name":"","provider":"chatgpt","model":""}})",
     "400 Invalid request: name must not be empty"},
    {"create_agent", R"({"input":{"name":"a","provider":"chatgpt","model":""}})", kAgentProviders},
    {"create_agent", R"({"input":{"name":"a","provider":"grok","model":"m"}})", kAgentProviders},
    {"create_agent", R"({"input":{"name":"a","provider":"openrouter","model":"m"}})",
     kAgentProviders},
    {"create_agent", R"({"input":{"name":"a","provider":"ollama","model":"","effort":"x"}})",
     "400 Invalid request: model must not be empty"},
    {"create_agent", AGENT(R"("effort":"High","maxIterations":0)"),
     "400 Invalid request: effort must be one of low, medium, high, xhigh, max, ultra"},
    {"create_agent", AGENT(R"("maxIterations":0,"temperature":3)"),
     "400 Invalid request: maxIterations must be between 1 and 100"},
    {"create_agent", AGENT(R"("maxIterations":101)"),
     "400 Invalid request: maxIterations must be between 1 and 100"},
    {"create_agent", AGENT(R"("maxIterations":1,"temperature":0)"), "ok"},
    {"create_agent", AGENT(R"("maxIterations":100,"temperature":2)"), "ok"},
    {"create_agent", AGENT(R"("temperature":2.5)"),
     "400 Invalid request: temperature must be between 0 and 2"},
    {"update_agent", R"({"id":"agent_missing","input":{"name":"a","provider":"codex","model":""}})",
     "400 Invalid request: model must not be empty"},
    {"update_agent",
     R"({"id":"agent_missing","input":{"name":"a","provider":"codex","model":"m"}})",
     "404 Agent not found"},
};

// Runs every row against the same fixture, so flows and templates created by the "ok" rows are
// still there for the rows after them. A mismatch does not stop the loop.
TEST_F(TemplateRules, FirstFailingRuleDecidesTheMessage) {
  for (const auto& c : kCases) {
    const Answer answer = run(c.command, Json::parse(c.args));
    std::string got = "ok";
    if (!answer.ok) {
      // Folds the refusal into one string such as "404 Flow not found". Reading by key needs a
      // JSON object; an argument error is plain text and would throw here, which is why those
      // cases have a test of their own.
      got = std::to_string(answer.value.value("status", 0)) + " " +
            answer.value.value("message", std::string());
    }
    // All rows share one test, so the command and arguments are printed to tell which row failed.
    EXPECT_EQ(got, c.expected) << c.command << " " << c.args;
  }
}

// Covers input that cannot be read into its type at all. It is refused before the rules of the
// table apply, with a plain text that names the argument `input` and not the field inside it.
TEST_F(TemplateRules, InputsOfTheWrongShapeAreArgumentErrors) {
  const auto refused = [&](const char* command, const char* args) {
    return refusal(command, Json::parse(args));
  };
  EXPECT_EQ(refused("create_flow", FLOW(R"([{"provider":"claude","maxIterations":1.5}])")),
            "invalid args `input` for command `create_flow`: invalid type: floating point "
            "`1.5`, expected i64");
  EXPECT_EQ(refused("create_flow", R"({"input":{"name":null,"steps":[]}})"),
            "invalid args `input` for command `create_flow`: invalid type: null, expected a "
            "string");
  // A missing provider is an argument error, unlike an unknown one, which is read and then refused
  // by a rule with status 400.
  EXPECT_EQ(refused("create_flow", FLOW(R"([{"model":"m"}])")),
            "invalid args `input` for command `create_flow`: missing field `provider`");
  // Branches are read even on a step that is not fan-out, so a wrong shape fails here, although
  // the table shows that an unknown provider inside such branches is ignored.
  EXPECT_EQ(refused("create_flow", FLOW(R"([{"provider":"claude","branches":{}}])")),
            "invalid args `input` for command `create_flow`: invalid type: map, expected a "
            "sequence");
  // Leaving the model out fails the reading, while an empty model is read and refused by a rule.
  EXPECT_EQ(refused("create_agent", R"({"input":{"name":"a","provider":"claude"}})"),
            "invalid args `input` for command `create_agent`: missing field `model`");
  // The number's written form decides, not its value: 12.0 is a floating point number in JSON and
  // is refused, though it is whole.
  EXPECT_EQ(refused("create_agent", AGENT(R"("maxIterations":12.0)")),
            "invalid args `input` for command `create_agent`: invalid type: floating point "
            "`12.0`, expected i64");
  // None of the refused calls may leave a row behind. The zero also relies on this test not seeing
  // the flows and templates that the table test creates.
  EXPECT_EQ(db::testing::integer(db(), "SELECT COUNT(*) FROM flows"), 0);
  EXPECT_EQ(db::testing::integer(db(), "SELECT COUNT(*) FROM agents"), 0);
}

}  // namespace
}  // namespace vorlik::commands
