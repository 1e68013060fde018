/*
 * Pins down the stored form of flow definitions, the lenient reader and the form sent to the
 * window. Most checks go through text, either comparing it exactly or writing steps and parsing
 * them again. Generated ids differ between runs, so they are matched against a pattern and only
 * their position is compared.
 */
#include "db/repos/flows_definition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace vorlik::db {
namespace {

using records::EffortLevel;
using records::ProviderKind;

// The fixed 4 and the [89ab] group are the version and variant digits of a random UUID. The only
// capture group is the position.
const std::regex kGeneratedId(
    "step_([0-9]+)_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// A step with several fields off their defaults. Mode, temperature, loop and branches keep theirs,
// so a test changes just what it is about.
FlowStep planner() {
  FlowStep step;
  step.id = "s_plan";
  step.name = "Planner";
  step.provider = ProviderKind::claude;
  step.model = "m1";
  step.effort = EffortLevel::high;
  step.role = "planner";
  step.max_iterations = 18;
  return step;
}

// On a mismatch the result contains the id itself, so a failed comparison shows what was found.
std::string generated_position(const std::string& id) {
  std::smatch match;
  return std::regex_match(id, match, kGeneratedId) ? match[1].str() : "<not generated: " + id + ">";
}

TEST(FlowDefinition, WriterSortsKeysAndWritesEveryOne) {
  // The exact text fixes the byte order of the keys, so "maxCompletionPasses" stands before
  // "maxIterations", and shows that absent values are written as null.
  EXPECT_EQ(serialize_flow_definition({planner()}).value(),
            R"({"steps":[{"branches":[],"effort":"high","fast":false,"id":"s_plan","loop":null,)"
            R"("maxCompletionPasses":10,"maxIterations":18,"mode":"single","model":"m1",)"
            R"("name":"Planner","provider":"claude","role":"planner","systemPrompt":"",)"
            R"("temperature":null}]})");
  FlowStep looped = planner();
  looped.loop = LoopInput{.to = "s_exec"};
  // NaN cannot be written as a JSON number; the check below expects null in its place.
  looped.temperature = std::nan("");
  const std::string text = serialize_flow_definition({looped}).value();
  EXPECT_NE(text.find(R"("loop":{"approveWhen":"APPROVE","maxLoops":2,"to":"s_exec"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("temperature":null)"), std::string::npos);
}

// The planner keeps its own id yet occupies position 1, so the step after it gets 2. Both branches
// count from 0 again.
TEST(FlowDefinition, WriterGivesIdsByPositionWithinEachList) {
  FlowStep fan;
  fan.mode = "fan-out";
  fan.branches = {FlowStep{}, FlowStep{}};
  const auto steps =
      parse_flow_definition(serialize_flow_definition({FlowStep{}, planner(), fan}).value());
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(generated_position(steps[0].id), "0");
  EXPECT_EQ(steps[1].id, "s_plan");
  EXPECT_EQ(generated_position(steps[2].id), "2");
  ASSERT_EQ(steps[2].branches.size(), 2u);
  EXPECT_EQ(generated_position(steps[2].branches[0].id), "0");
  EXPECT_EQ(generated_position(steps[2].branches[1].id), "1");
}

// Equality holds only for steps the reader would not alter: each has an id and a name, and the
// branch is a "single" step without loop or branches. The quotes, line break and arrow in the
// prompt test the escaping, and the empty approveWhen must not turn into the default.
TEST(FlowDefinition, WrittenStepsReadBackEqual) {
  FlowStep review = planner();
  review.id = "s_review";
  review.provider = ProviderKind::codex;
  review.effort = std::nullopt;
  review.fast = true;
  review.temperature = 0.1;
  review.system_prompt = "Say \"APPROVE\"\n→ done";
  review.loop = LoopInput{.to = "s_exec", .approve_when = "", .max_loops = 5};
  FlowStep fan = planner();
  fan.id = "fan";
  fan.mode = "fan-out";
  FlowStep branch = planner();
  branch.id = "b1";
  fan.branches = {branch};
  const std::vector<FlowStep> steps = {planner(), review, fan};
  EXPECT_EQ(parse_flow_definition(serialize_flow_definition(steps).value()), steps);
}

TEST(FlowDefinition, ReaderIsLenient) {
  // The texts stop at different points: the first does not parse, the second has an object where
  // the array belongs, the third has nothing to read, and the last two are not objects.
  for (const char* empty : {"not json", R"({"steps":{}})", R"({"steps":[]})", "[]", "null"})
    EXPECT_TRUE(parse_flow_definition(empty).empty()) << empty;

  // Of the eight elements, those at indexes 0, 2, 5, 6 and 7 survive. Index 1 fails because
  // provider names are case-sensitive, index 3 has no provider and index 4 is not an object.
  const auto steps = parse_flow_definition(
      R"({"steps":[{"provider":"codex"},{"provider":"Claude","name":"dropped"},{"provider":"ollama"},)"
      R"({"name":"no provider"},5,)"
      R"({"provider":"claude","maxIterations":7.9,"maxCompletionPasses":"3","effort":"HIGH",)"
      R"("fast":"yes","model":5,"temperature":1,"mode":"Fan-Out","branches":[{"provider":"codex"}]},)"
      R"({"provider":"claude","maxIterations":"7","mode":"fan-out",)"
      R"("branches":[{"provider":"codex","mode":"plan-executor","loop":{"to":"x"},)"
      R"("branches":[{"provider":"codex"}]},{"provider":"nope"},{"provider":"grok","id":"g"}]},)"
      R"({"provider":"codex","mode":"fan-out","branches":{}}]})");
  ASSERT_EQ(steps.size(), 5u);

  const FlowStep& bare = steps[0];
  EXPECT_EQ(generated_position(bare.id), "0");
  EXPECT_EQ(bare.name, "Step 1");
  EXPECT_EQ(bare.provider, ProviderKind::codex);
  EXPECT_EQ(bare.model, "");
  EXPECT_EQ(bare.effort, std::nullopt);
  EXPECT_FALSE(bare.fast);
  EXPECT_EQ(bare.max_iterations, 12);
  EXPECT_EQ(bare.temperature, std::nullopt);
  EXPECT_EQ(bare.mode, "single");
  EXPECT_EQ(bare.max_completion_passes, 10);
  EXPECT_EQ(bare.loop, std::nullopt);
  EXPECT_TRUE(bare.branches.empty());

  EXPECT_EQ(steps[1].name, "Step 3");  // the dropped element still counts

  // From index 5: 7.9 is cut to 7, while values of the wrong type or with unknown text fall back
  // to the defaults. "Fan-Out" is not a known mode, so the step stays "single" and its valid
  // branch is ignored.
  const FlowStep& odd = steps[2];
  EXPECT_EQ(odd.max_iterations, 7);
  EXPECT_EQ(odd.max_completion_passes, 10);
  EXPECT_EQ(odd.effort, std::nullopt);
  EXPECT_FALSE(odd.fast);
  EXPECT_EQ(odd.model, "");
  EXPECT_EQ(odd.temperature, 1.0);
  EXPECT_EQ(odd.mode, "single");
  EXPECT_TRUE(odd.branches.empty());

  // The quoted "7" is not a number, so the default 12 applies. The branch with provider "nope" is
  // dropped but still counts, which is why the last one is "Step 3".
  const FlowStep& fan = steps[3];
  EXPECT_EQ(fan.max_iterations, 12);
  EXPECT_EQ(fan.mode, "fan-out");
  ASSERT_EQ(fan.branches.size(), 2u);
  EXPECT_EQ(fan.branches[0].mode, "single");
  EXPECT_EQ(fan.branches[0].loop, std::nullopt);
  EXPECT_TRUE(fan.branches[0].branches.empty());
  EXPECT_EQ(fan.branches[1].id, "g");
  EXPECT_EQ(fan.branches[1].name, "Step 3");

  // An object in place of the branch array costs the step its branches, not its mode.
  EXPECT_EQ(steps[4].mode, "fan-out");
  EXPECT_TRUE(steps[4].branches.empty());
}

TEST(FlowDefinition, LoopNeedsATarget) {
  struct Case {
    const char* loop;
    std::optional<LoopInput> expected;
  };
  // An unusable target, whether empty, missing or a boolean, removes the loop, whereas a bad
  // approveWhen or maxLoops only brings back its default.
  const Case cases[] = {
      {R"({"to":"s_exec"})", LoopInput{.to = "s_exec"}},
      {R"({"to":3,"approveWhen":"","maxLoops":4.5})",
       LoopInput{.to = "3", .approve_when = "", .max_loops = 4}},
      {R"({"to":"a","approveWhen":7,"maxLoops":"9"})", LoopInput{.to = "a"}},
      {R"({"to":""})", std::nullopt},
      {R"({"approveWhen":"OK"})", std::nullopt},
      {R"({"to":true})", std::nullopt},
      {R"("s_exec")", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto steps = parse_flow_definition(
        std::string(R"({"steps":[{"provider":"codex","loop":)") + c.loop + "}]}");
    // A bad loop must not cost the step itself, so one step is expected in each case.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].loop, c.expected) << c.loop;
  }
}

// The keys follow the order of the JsonShape tables, not the alphabet: "id" comes first here,
// while the stored form begins a step with "branches".
TEST(FlowDefinition, WindowFormKeepsDeclaredKeyOrder) {
  FlowStep step = planner();
  step.loop = LoopInput{.to = "a"};
  const Flow flow{
      .id = "flow_x", .name = "X", .steps = {step}, .created_at = "t", .updated_at = "t"};
  EXPECT_EQ(
      to_json_text(flow_to_json(flow)),
      R"({"id":"flow_x","name":"X","description":"","steps":[{"id":"s_plan","name":"Planner",)"
      R"("provider":"claude","model":"m1","effort":"high","fast":false,"role":"planner",)"
      R"("systemPrompt":"","maxIterations":18,"temperature":null,"mode":"single",)"
      R"("maxCompletionPasses":10,"loop":{"to":"a","approveWhen":"APPROVE","maxLoops":2},)"
      R"("branches":[]}],"isBuiltin":false,"createdAt":"t","updatedAt":"t"})");
}

}  // namespace
}  // namespace vorlik::db
