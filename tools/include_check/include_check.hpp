#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vorlik::include_check {

// One module as the build declares it: the files it owns and the modules it may include.
struct Module {
  std::string name;
  std::string folder;  // the top folder under the source root: its layer
  std::vector<std::string> deps;
  std::vector<std::string> test_deps;
  std::vector<std::filesystem::path> files;  // sources and declared header-only files
  std::vector<std::filesystem::path> tests;
};

struct ModuleTable {
  std::vector<std::string> layers;  // lowest first
  std::vector<Module> modules;
};

// Reads the table the build writes: a `layers` line, then one `module` line per module, fields
// separated by tabs and lists by commas.
std::vector<std::string> read_module_table(const std::filesystem::path& file, ModuleTable& out);

// What bends the module graph: an include (quoted, found beside the includer first, or
// angle-bracketed) that reaches a module the includer does not declare; a declared dependency
// that points to a higher layer; a cycle among declared dependencies; a header under the source
// root that no module owns; test support from `test_root` included outside the tests.
std::vector<std::string> check_includes(const ModuleTable& table,
                                        const std::filesystem::path& source_root,
                                        const std::filesystem::path& test_root);

}  // namespace vorlik::include_check
