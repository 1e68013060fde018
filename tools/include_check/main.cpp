// Fails the build's test run on an include that crosses to an undeclared module, a dependency
// that points to a higher layer or closes a cycle, or a header no module owns: the module graph
// is checked, not merely described.
#include <cstdio>

#include "include_check.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODULE_TABLE SOURCE_ROOT TEST_ROOT\n", argv[0]);
    return 2;
  }
  vorlik::include_check::ModuleTable table;
  auto problems = vorlik::include_check::read_module_table(argv[1], table);
  if (problems.empty()) problems = vorlik::include_check::check_includes(table, argv[2], argv[3]);
  for (const auto& problem : problems)
    std::fprintf(stderr, "[include-check] %s\n", problem.c_str());
  if (!problems.empty()) return 1;
  std::printf(
      "[include-check] %zu modules, every include declared, every header owned, no cycle, every "
      "dependency pointing down\n",
      table.modules.size());
  return 0;
}
