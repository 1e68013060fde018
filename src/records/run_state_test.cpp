/*
 * Checks that run states survive writing and reading, that both ways of producing text agree, and
 * that malformed input is refused. Most texts are put together from one sample step and a wrapper
 * that supplies the run around it. The comparisons are on exact bytes, so key order, number format
 * and the choice between null and a left-out key are all part of what is pinned.
 */
#include "records/run_state.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json_text.hpp"

namespace vorlik::records {
namespace {

// Already in the form the writer produces: keys in shape order, null for the absent error, and
// 1200.0 rather than 1200. The round-trip test depends on this, since it compares the text
// unchanged.
constexpr std::string_view kStep =
    R"({"id":"s1","agentName":"Coder","provider":"codex","model":"m","effort":"high","title":"Do",)"
    R"("status":"done","output":"out","thought":"hm","logs":["a","b"],"iteration":2,"isFinal":true,)"
    R"("error":null,"usage":{"inputTokens":1200.0,"costUsd":0.5},"startedAt":10,"endedAt":20})";

// `extra` is inserted right after the `error` key, where the omittable keys belong, and has to
// bring its own leading comma.
std::string state_with(std::string_view step, std::string_view extra = "") {
  return std::string(
             R"({"runId":"r","threadId":"t","flowId":null,"flowName":"F","status":"done","steps":[)") +
         std::string(step) + R"(],"activeStepId":null,"startedAt":1,"endedAt":2,"error":null)" +
         std::string(extra) + "}";
}

TEST(RunState, WrittenTextReadsBackToTheSameRecord) {
  // Sets two of the five omittable keys, so the same comparison also shows that the other three
  // are not written as null.
  const std::string text = state_with(
      kStep, R"(,"parentRunId":"p","artifacts":[{"kind":"spec","slug":"s","title":"S"}])");
  auto state = parse_run_state(text);
  ASSERT_TRUE(state) << json_error_text(state.error());
  EXPECT_EQ(write_run_state(*state), text);
  // Compares the records too, which would reveal a member that is lost in both directions.
  EXPECT_EQ(parse_run_state(write_run_state(*state)), state);
}

// Snapshots and saves are written by the streaming writer; the window and the database must see
// the document form's bytes.
TEST(RunState, StreamedTextIsTheDocumentFormByteForByte) {
  // Fills every member with awkward data. The output's explicit length of 21 keeps the NUL at
  // index 16 and the text after it, where a plain literal would stop. The thought holds a byte
  // that is invalid in UTF-8 and ends with two bytes of an unfinished three-byte sequence. The end
  // time is the largest 64-bit value.
  RunStep full{.id = "s1",
               .agent_name = "Coder \"quoted\"",
               .provider = ProviderKind::claude,
               .model = "m",
               .effort = EffortLevel::high,
               .title = "Do é 😀",
               .status = "done",
               .output = std::string("line\nnext\ttab \x01 \0 end", 21),
               .thought = "bad \xff byte \xe2\x82",
               .logs = {"→ Read({\"path\":\"a\"})", ""},
               .iteration = 3,
               .is_final = true,
               .error = "boom",
               .usage = StepUsage{.input_tokens = 1200.0, .cost_usd = 0.000125},
               .started_at = 10,
               .ended_at = std::numeric_limits<std::int64_t>::max()};
  // All defaults: empty texts, no steps and no optional values, which covers the shortest output.
  AgentRunState bare;
  // Mixes set and unset optional members. The designs are a present but empty list,
  // `spawn_step_id` stays absent, the start is negative, and the second step has nothing but an
  // id.
  AgentRunState child{.run_id = "run_child",
                      .thread_id = "t",
                      .flow_id = "f",
                      .flow_name = "Flow",
                      .status = "running",
                      .steps = {full, RunStep{.id = "pending"}},
                      .active_step_id = "s1",
                      .started_at = -1,
                      .parent_run_id = "p",
                      .spawn_label = "label",
                      .designs = std::vector<RunDesign>{},
                      .artifacts = std::vector<RunArtifact>{{"spec", "s", "S"}}};
  // Repeats the child with a very large and a very small number, where the two writers could
  // differ in how they print exponents.
  AgentRunState usage_only = child;
  usage_only.steps[0].usage = StepUsage{.total_tokens = 1e20, .cost_usd = 1e-7};
  for (const AgentRunState& state : {bare, child, usage_only}) {
    // The left side streams the record straight to text; the right side first builds a JSON
    // document and then prints it.
    EXPECT_EQ(write_json_text(state), to_json_text(write_json_record(state)));
  }
}

TEST(RunState, ReaderNormalisesWhatTheWritersLeaveOutOrAdd) {
  // No thought, integer usage, null parentRunId, an unknown key, a status outside the list.
  const std::string step =
      R"({"id":"s1","agentName":"A","provider":{"claude":null},"model":"","title":"T","status":"paused",)"
      R"("output":"","logs":[],"iteration":0,"isFinal":false,"usage":{"inputTokens":1200,"totalTokens":null},"extra":1})";
  auto state = parse_run_state(state_with(step, R"(,"parentRunId":null,"unknown":[1])"));
  ASSERT_TRUE(state) << json_error_text(state.error());
  // Shows what rewriting changes: the provider object becomes a plain name, 1200 becomes 1200.0,
  // the unknown keys and the null `parentRunId` go, and the missing effort, thought, error and
  // times are filled in. The status "paused" stays.
  EXPECT_EQ(
      write_run_state(*state),
      state_with(
          R"({"id":"s1","agentName":"A","provider":"claude","model":"","effort":null,"title":"T","status":"paused",)"
          R"("output":"","thought":"","logs":[],"iteration":0,"isFinal":false,"error":null,)"
          R"("usage":{"inputTokens":1200.0},"startedAt":null,"endedAt":null})"));

  state->steps[0].usage = StepUsage{};
  state->steps[0].usage->cost_usd = std::numeric_limits<double>::infinity();
  // An infinite cost is present, so its key stays, but the value has to be null.
  EXPECT_NE(write_run_state(*state).find(R"("usage":{"costUsd":null})"), std::string::npos);
  state->steps[0].usage = StepUsage{};
  // A usage without figures is still a usage and must not turn into null.
  EXPECT_NE(write_run_state(*state).find(R"("usage":{})"), std::string::npos);
}

TEST(RunState, MalformedStatesFailToRead) {
  const std::string valid = state_with(kStep);
  // Edits the first match in a copy of the valid text. `from` has to occur there: otherwise `find`
  // returns npos and `replace` throws.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Among others, the cases cover an integer written as 2.0 or 2e0, a provider with the wrong
  // case, an effort outside the list, a missing flow name, a number as flow id and a doubled run
  // status. That last one matches up to `"steps"` so that it hits the run's status and not the
  // step's.
  const std::vector<std::string> cases = {
      "",
      "[]",
      replaced(R"("iteration":2)", R"("iteration":2.0)"),
      replaced(R"("iteration":2)", R"("iteration":2e0)"),
      replaced(R"("startedAt":1)", R"("startedAt":"1")"),
      replaced(R"("startedAt":1)", R"("startedAt":9223372036854775808)"),
      replaced(R"("provider":"codex")", R"("provider":"Claude")"),
      replaced(R"("effort":"high")", R"("effort":"none")"),
      replaced(R"("flowName":"F",)", ""),
      replaced(R"("status":"done","steps")", R"("status":"done","status":"x","steps")"),
      replaced(R"("flowId":null)", R"("flowId":3)"),
  };
  for (const std::string& text : cases) EXPECT_FALSE(parse_run_state(text)) << text;
}

TEST(RunState, QuarantinedStateHasExactlyTheStandInMembers) {
  EXPECT_EQ(to_json_text(quarantined_run_state("run_1", "thr_1", 99)),
            R"({"activeStepId":null,"artifacts":null,"designs":null,"endedAt":99,)"
            R"("error":"This saved run was malformed and was quarantined during loading.",)"
            R"("flowId":null,"flowName":"Recovered run","parentRunId":null,"runId":"run_1",)"
            R"("spawnLabel":null,"spawnStepId":null,"startedAt":0,"status":"error","steps":[],)"
            R"("threadId":"thr_1"})");
}

}  // namespace
}  // namespace vorlik::records
