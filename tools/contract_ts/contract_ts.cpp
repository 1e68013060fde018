#include "contract_ts/contract_ts.hpp"

#include <vector>

#include "commands/declaration.hpp"

namespace vorlik::tools {
namespace {

// A command's arguments as an object type, on one line when it fits the front end's 100 columns.
std::string arguments_line(std::string_view command, const std::vector<std::string>& members) {
  const std::string head = "  " + std::string(command) + ": ";
  if (members.empty()) return head + "Record<string, never>;\n";
  std::string one_line = head + "{ ";
  std::string one_per_line = head + "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    one_line += (i == 0 ? "" : "; ") + members[i];
    one_per_line += "    " + members[i] + ";\n";
  }
  one_line += " };";
  return (one_line.size() <= 100 ? one_line : one_per_line + "  };") + "\n";
}

}  // namespace

std::string contract_ts() {
  TsDeclarations declarations;
  std::string answers;
  std::string arguments;
  for (const auto& command : commands::declared_commands()) {
    if (command.answer != nullptr) {
      answers += "  " + std::string(command.name) + ": " + command.answer(declarations) + ";\n";
    }
    arguments += arguments_line(command.name, command.arguments(declarations));
  }

  // An empty list stays on one line, as the front end's formatter writes it.
  std::string not_built;
  for (const auto command : commands::commands_not_built()) {
    not_built += "  \"" + std::string(command) + "\",\n";
  }
  if (!not_built.empty()) not_built = "\n" + not_built;
  return "// Generated from the C++ declarations of the window's records and commands by\n"
         "// vorlik-contract-ts at build time. Do not edit: change the declaration and build.\n\n"
         "import type { Channel } from \"../ipc/channel\";\n\n" +
         declarations.text() +
         "\n// What each built command answers.\n"
         "export interface CommandAnswers {\n" +
         answers +
         "}\n\n"
         "// What each declared command takes.\n"
         "export interface CommandArgs {\n" +
         arguments +
         "}\n\n"
         "// The commands the front end calls that are not built yet.\n"
         "export const commandsNotBuilt = [" +
         not_built +
         "] as const;\n"
         "export type CommandNotBuilt = (typeof commandsNotBuilt)[number];\n";
}

}  // namespace vorlik::tools
