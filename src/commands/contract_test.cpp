#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/declaration.hpp"
#include "commands/dispatcher.hpp"

namespace vorlik::commands {
namespace {

TEST(CommandAnswers, EveryBuiltCommandDeclaresItsAnswerOnceAndNoneIsAlsoNotBuilt) {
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
}

TEST(CommandAnswers, DeclaresEachRecordOnceWithNullableAndOmittedFieldsApart) {
  TsDeclarations declarations;
  for (const auto& command : declared_commands()) command.answer(declarations);
  const std::string text = declarations.text();
  EXPECT_NE(text.find("export interface Project {\n  id: string;\n  name: string;\n"
                      "  repoPath: string | null;\n"),
            std::string::npos);
  EXPECT_NE(text.find("  kind: ProjectKind;\n"), std::string::npos);
  EXPECT_NE(text.find("export type ProjectKind = \"code\" | \"venture\";\n"), std::string::npos);
  EXPECT_NE(text.find("  state: AgentRunState;\n"), std::string::npos);
  EXPECT_NE(text.find("  parentRunId?: string | null;\n"), std::string::npos);
  EXPECT_NE(text.find("  designs?: RunDesign[] | null;\n"), std::string::npos);
  EXPECT_NE(text.find("  effort: EffortLevel | null;\n"), std::string::npos);
  EXPECT_EQ(text.find("export interface Thread {"), text.rfind("export interface Thread {"));
}

}  // namespace
}  // namespace vorlik::commands
