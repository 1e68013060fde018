/*
 * Checks that the declared commands, the dispatcher's tables and the generated TypeScript agree.
 * The first test compares whole lists of names, the second feeds JSON straight to the argument
 * readers without dispatching a call, and the last runs the declared answers through one
 * TsDeclarations and searches the resulting text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/declaration.hpp"
#include "commands/dispatcher.hpp"
#include "commands/git_contract.hpp"
#include "commands/venture_contract.hpp"
#include "commands/websearch_contract.hpp"

namespace vorlik::commands {
namespace {

TEST(CommandAnswers, EveryBuiltCommandDeclaresItsAnswerOnceAndNoneIsAlsoNotBuilt) {
  // A multiset keeps duplicates, so a name declared twice but held once by the tables gives counts
  // of 2 and 1 and fails the comparison. A plain set would hide that.
  std::multiset<std::string_view> declared;
  for (const auto& command : declared_commands()) {
    if (command.answer != nullptr) declared.insert(command.name);
  }
  const auto names = command_names();
  EXPECT_EQ(declared, std::multiset<std::string_view>(names.begin(), names.end()));

  std::set<std::string_view> not_built;
  for (const auto command : commands_not_built()) {
    EXPECT_TRUE(not_built.insert(command).second) << command << " is listed twice";
    EXPECT_EQ(std::ranges::count(names, command), 0) << command << " is built";
  }
  for (const auto& command : declared_commands()) {
    // Ties the two in both directions: a command with a null answer must be listed as not built,
    // and one with an answer must not be.
    EXPECT_EQ(command.answer == nullptr, not_built.contains(command.name)) << command.name;
  }
}

// The text a declared command's reader answers the window with, or "" when it reads.
template <typename Args>
std::string refusal(std::string_view command, std::string_view args) {
  Call call;
  call.name = std::string(command);
  call.args = Json::parse(args);
  const auto read = read_args<Args>(call);
  return read ? "" : read.error().value.template get<std::string>();
}

TEST(CommandArguments, CommandsNotBuiltYetReadTheirArgumentsAsDeclared) {
  EXPECT_EQ(refusal<MergePullRequestArgs>(
                "github_merge_pr",
                R"({"projectId":"p","number":3,"confirm":true,"method":"fast-forward",)"
                R"("expectedHeadSha":"a"})"),
            "invalid args `method` for command `github_merge_pr`: unknown variant "
            "`fast-forward`, expected one of `merge`, `squash`, `rebase`");
  EXPECT_EQ(refusal<PendingScorecardArgs>("venture_pending_scorecard",
                                          R"({"projectId":"p","phase":1.5})"),
            "invalid args `phase` for command `venture_pending_scorecard`: invalid type: "
            "floating point `1.5`, expected i64");
  // The null sits in `recommendation`, yet the message names `input`: read_call_arg reports a
  // failure inside a record under the argument's own key.
  EXPECT_EQ(refusal<DecidePhaseGateArgs>(
                "decide_phase_gate",
                R"({"projectId":"p","input":{"phase":2,"verdict":"advance","rationale":"r",)"
                R"("recommendation":null}})"),
            "invalid args `input` for command `decide_phase_gate`: invalid type: null, "
            "expected a string");
  // A record may also come as the array of its fields in order. Here `input` is such an array, and
  // within it `bing` uses the array form while `braveApi` uses the map form; the mix must read
  // without a refusal.
  EXPECT_EQ(refusal<UpdateWebSearchConfigArgs>(
                "update_websearch_config",
                R"({"input":[{"bing":[false,0.5],"braveApi":{"enabled":true,"weight":2}},)"
                R"("strict",null]})"),
            "");
  EXPECT_EQ(refusal<UpdateWebSearchConfigArgs>("update_websearch_config",
                                               R"({"input":{"engines":{"google":[true,1]}}})"),
            "invalid args `input` for command `update_websearch_config`: unknown variant "
            "`google`, expected one of `duckduckgo`, `brave`, `bing`, `wikipedia`, `braveApi`");
}

TEST(CommandAnswers, DeclaresEachRecordOnceWithNullableAndOmittedFieldsApart) {
  TsDeclarations declarations;
  for (const auto& command : declared_commands()) {
    // Called for its effect on `declarations`, which gathers the records the answer refers to; the
    // returned type text is not needed.
    if (command.answer != nullptr) command.answer(declarations);
  }
  const std::string text = declarations.text();
  EXPECT_NE(text.find("export interface Project {\n  id: string;\n  name: string;\n"
                      "  repoPath: string | null;\n"),
            std::string::npos);
  EXPECT_NE(text.find("  kind: ProjectKind;\n"), std::string::npos);
  EXPECT_NE(text.find("export type ProjectKind = \"code\" | \"venture\";\n"), std::string::npos);
  EXPECT_NE(text.find("  state: AgentRunState;\n"), std::string::npos);
  // `?:` marks a key that may be left out, while `| null` alone, as in `repoPath`, marks a key
  // that is present but may hold null.
  EXPECT_NE(text.find("  parentRunId?: string | null;\n"), std::string::npos);
  EXPECT_NE(text.find("  designs?: RunDesign[] | null;\n"), std::string::npos);
  EXPECT_NE(text.find("  effort: EffortLevel | null;\n"), std::string::npos);
  // The first and last positions differ as soon as the text holds the interface twice.
  EXPECT_EQ(text.find("export interface Thread {"), text.rfind("export interface Thread {"));
}

}  // namespace
}  // namespace vorlik::commands
