/*
 * Checks plan parsing and the DONE pattern through tables of reply texts and expected results. The
 * parsing table covers which source wins, block or headings, and how defaults fill incomplete
 * steps; none as the expected value means that neither source gave a plan. Each failure message
 * carries the case's name or text, so a broken row can be found at once.
 */
#include "agent/orchestrator/plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlik::agent::orchestrator {

// Found by the test framework beside the type it prints.
void PrintTo(const Plan& plan, std::ostream* out) {
  *out << "summary " << ::testing::PrintToString(plan.summary);
  // Files and the verify text are not printed, though equality compares them: two plans that look
  // alike in a failure may differ there.
  for (const PlanStep& step : plan.steps)
    *out << " | " << step.id << " " << ::testing::PrintToString(step.title) << " "
         << ::testing::PrintToString(step.prompt);
}

namespace {

std::string block(std::string_view body) {
  return "```plan-json\n" + std::string(body) + "\n```";
}

// An omitted prompt becomes the title, the same default the parser applies.
PlanStep titled(std::int64_t id, std::string title, std::string prompt = "") {
  PlanStep step{.id = id, .title = std::move(title)};
  step.prompt = prompt.empty() ? step.title : std::move(prompt);
  return step;
}

TEST(ParsePlan, ReadsBlocksAndHeadingsLeniently) {
  // Mixes two and three hashes, the separators ".", ")" and "-", an optional "Step" and a missing
  // space. Only the first heading has a body, so the other two use their titles as prompts.
  const std::string headings = "Intro\n## 1. First\nDo one\n### Step 2) Second\n##3- Third";
  // Text before the first heading, a broken block included, is the summary.
  const auto heading_plan = [](const std::string& before) {
    // Helps the rows where an unusable block comes before the headings: the block's raw text must
    // reappear in the summary.
    return Plan{.summary = before + "\nIntro",
                .steps = {titled(1, "First", "Do one"), titled(2, "Second"), titled(3, "Third")}};
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<Plan> plan;
  };
  // The row with backticks inside a string shows how a valid-looking block fails: the body ends at
  // the first three backticks, leaving `{"steps":[{"title":"a `, which is not JSON, so the
  // headings are used. Rows expecting none after a bad block have no headings to fall back on. The
  // row with an empty steps array expects a plan, not none, and the difference matters to
  // parse_plan's fallback.
  const std::vector<Case> cases = {
      {"the second of two blocks wins",
       block(R"({"steps":[{"title":"A"}]})") + "\n" + block(R"({"steps":[{"title":"B"}]})"),
       Plan{.steps = {titled(1, "B")}}},
      {"invalid JSON falls back to headings", block("{nope") + "\n" + headings,
       heading_plan(block("{nope"))},
      {"invalid JSON without headings is no plan", block("{nope"), std::nullopt},
      {"capital fence", "```PLAN-JSON\n{\"steps\":[{\"title\":\"A\"}]}```",
       Plan{.steps = {titled(1, "A")}}},
      {"backticks inside a string cut the body",
       block(R"({"steps":[{"title":"a ``` b"}]})") + "\n" + headings,
       heading_plan(block(R"({"steps":[{"title":"a ``` b"}]})"))},
      {"an unclosed fence is no block",
       "```plan-json\n{\"steps\":[{\"title\":\"A\"}]}\n" + headings,
       heading_plan("```plan-json\n{\"steps\":[{\"title\":\"A\"}]}")},
      {"text after the object", block(R"({"steps":[{"title":"A"}]} and more)"), std::nullopt},
      {"an empty steps array is an empty plan", block(R"({"summary":"  all set  ","steps":[]})"),
       Plan{.summary = "all set"}},
      {"unusable elements are skipped but counted", block(R"({"steps":[{},5,{"title":"A"}]})"),
       Plan{.steps = {titled(3, "A")}}},
      {"a prompt without title, id as text", block(R"({"steps":[{"prompt":"Do it","id":" 7 "}]})"),
       Plan{.steps = {titled(7, "Step 1", "Do it")}}},
      {"fractional id", block(R"({"steps":[{"title":"A","id":2.9}]})"),
       Plan{.steps = {titled(2, "A")}}},
      {"negative id", block(R"({"steps":[{"title":"A","id":-1}]})"),
       Plan{.steps = {titled(-1, "A")}}},
      {"id not a number", block(R"({"steps":[{"title":"A","id":"x"},{"title":"B","id":null}]})"),
       Plan{.steps = {titled(1, "A"), titled(2, "B")}}},
      {"files keep strings and write other values as JSON",
       block(R"({"steps":[{"title":"A","files":["src/a.cpp","",3],"verify":" run "}]})"),
       Plan{.steps = {PlanStep{.id = 1,
                               .title = "A",
                               .prompt = "A",
                               .files = {"src/a.cpp", "3"},
                               .verify = "run"}}}},
      {"no usable step goes to headings", block(R"({"steps":[{"title":""}]})") + "\n" + headings,
       heading_plan(block(R"({"steps":[{"title":""}]})"))},
      {"an array body goes to headings", block("[1]"), std::nullopt},
      {"a string body goes to headings", block("\"x\""), std::nullopt},
      {"four or one hashes are no heading", "#### 1. A\n# 2. B", std::nullopt},
      {"the title may sit on the next line", "## 1.\nTitle here",
       Plan{.steps = {titled(1, "Title here")}}},
      {"adjacent headings", "## 1. A\n## 2. B\nbody",
       Plan{.steps = {titled(1, "A"), titled(2, "B", "body")}}},
      {"a number beyond 64 bits is 0", "## 12345678901234567890. Big",
       Plan{.steps = {titled(0, "Big")}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_plan(c.text), c.plan) << c.name;
}

TEST(DoneLine, TheLastLineThatStartsWithDoneCounts) {
  struct Case {
    std::string text;
    std::optional<std::string> summary;
  };
  // The whitespace after the colon may span line breaks, so "DONE:" alone on a line takes its text
  // from the next non-blank one. The marker must start a line, in any letter case.
  const std::vector<Case> cases = {
      {"work\ndone: fixed it", "fixed it"},
      {"DONE:\n\nnext line", "next line"},
      {"DONE: one\nDONE: two", "two"},
      {"all DONE: not a line", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto captures = last_captures(done_line_regex(), c.text);
    // Keeps no match apart from a match with an empty group, which would give an empty string.
    const std::optional<std::string> summary =
        captures ? std::optional<std::string>((*captures)[1].value_or("")) : std::nullopt;
    EXPECT_EQ(summary, c.summary) << c.text;
  }
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
