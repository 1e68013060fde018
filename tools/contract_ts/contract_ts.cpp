#include "contract_ts/contract_ts.hpp"

#include "agent/engine/run_events.hpp"
#include "commands/answers.hpp"

namespace vorlik::tools {

std::string contract_ts() {
  TsDeclarations declarations;
  std::string answers;
  for (const auto& answer : commands::command_answers()) {
    answers += "  " + std::string(answer.command) + ": " + answer.declare(declarations) + ";\n";
  }
  declarations.type<agent::RunEvent>();

  std::string not_built;
  for (const auto command : commands::commands_not_built()) {
    not_built += "  \"" + std::string(command) + "\",\n";
  }
  return "// Generated from the C++ declarations of the window's records by vorlik-contract-ts at\n"
         "// build time. Do not edit: change the declaration and build.\n\n" +
         declarations.text() +
         "\n// What each built command answers.\n"
         "export interface CommandAnswers {\n" +
         answers +
         "}\n\n"
         "// The commands the front end calls that are not built yet.\n"
         "export const commandsNotBuilt = [\n" +
         not_built +
         "] as const;\n"
         "export type CommandNotBuilt = (typeof commandsNotBuilt)[number];\n";
}

}  // namespace vorlik::tools
