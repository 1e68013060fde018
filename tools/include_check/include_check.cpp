#include "include_check.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace vorlik::include_check {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::vector<fs::path> paths(const std::string& text) {
  std::vector<fs::path> out;
  for (const auto& part : split(text, ',')) out.push_back(fs::weakly_canonical(part));
  return out;
}

std::vector<std::string> quoted_includes(const fs::path& file) {
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, include_line)) out.push_back(match[1]);
  }
  return out;
}

// Who owns each file: the module listing it, and for a header the module listing its source.
struct Owners {
  std::map<fs::path, const Module*> by_file;

  const Module* owner(const fs::path& file) const {
    if (auto found = by_file.find(file); found != by_file.end()) return found->second;
    if (file.extension() == ".hpp") {
      auto source = file;
      source.replace_extension(".cpp");
      if (auto found = by_file.find(source); found != by_file.end()) return found->second;
    }
    return nullptr;
  }
};

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_test_file(const Module& module, const fs::path& file) {
  return std::find(module.tests.begin(), module.tests.end(), file) != module.tests.end();
}

std::optional<std::size_t> layer_of(const ModuleTable& table, const std::string& folder) {
  const auto found = std::find(table.layers.begin(), table.layers.end(), folder);
  if (found == table.layers.end()) return std::nullopt;
  return static_cast<std::size_t>(found - table.layers.begin());
}

}  // namespace

std::vector<std::string> read_module_table(const fs::path& file, ModuleTable& out) {
  std::ifstream in(file);
  if (!in) return {"cannot read the module table " + file.string()};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Empty fields count, so the row is cut at every tab by hand.
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    if (fields[0] == "layers" && fields.size() == 2) {
      out.layers = split(fields[1], ',');
    } else if (fields[0] == "module" && fields.size() == 7) {
      out.modules.push_back(Module{fields[1], fields[2], split(fields[3], ','),
                                   split(fields[4], ','), paths(fields[5]), paths(fields[6])});
    } else {
      return {"malformed module table line: " + line};
    }
  }
  return {};
}

std::vector<std::string> check_includes(const ModuleTable& table, const fs::path& source_root,
                                        const fs::path& test_root) {
  std::vector<std::string> problems;
  const auto root = fs::weakly_canonical(source_root);
  const auto tests_root = fs::weakly_canonical(test_root);
  std::map<std::string, const Module*> by_name;
  Owners owners;
  for (const auto& module : table.modules) {
    by_name[module.name] = &module;
    for (const auto& file : module.files) owners.by_file[file] = &module;
    for (const auto& file : module.tests) owners.by_file[file] = &module;
  }

  for (const auto& module : table.modules) {
    const auto layer = layer_of(table, module.folder);
    if (!layer) problems.push_back(module.name + ": folder `" + module.folder + "` has no layer");
    for (const auto& dep : module.deps) {
      const auto found = by_name.find(dep);
      if (found == by_name.end()) continue;  // a module this build leaves out
      const auto dep_layer = layer_of(table, found->second->folder);
      if (layer && dep_layer && *dep_layer > *layer) {
        problems.push_back(module.name + " (" + module.folder + ") depends upward on " + dep +
                           " (" + found->second->folder + ")");
      }
    }
  }

  // Every file of the tree that a module of this build owns; a header is owned through its
  // source or by being declared, and a test file may also use its module's test dependencies.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto& file = entry.path();
    if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".hpp")) {
      continue;
    }
    const Module* module = owners.owner(file);
    if (module == nullptr) continue;
    const bool test = is_test_file(*module, file);
    const auto shown = fs::relative(file, root).string();
    for (const auto& include : quoted_includes(file)) {
      const auto target = fs::weakly_canonical(root / include);
      if (!fs::exists(target)) {
        if (!test && fs::exists(tests_root / include)) {
          problems.push_back(shown + ": includes test support `" + include + "`");
        }
        continue;
      }
      const Module* owner = owners.owner(target);
      if (owner == nullptr) {
        problems.push_back(shown + ": `" + include + "` belongs to no module");
      } else if (!test && is_test_file(*owner, target)) {
        problems.push_back(shown + ": includes test support `" + include + "`");
      } else if (owner != module && !contains(module->deps, owner->name) &&
                 !(test && contains(module->test_deps, owner->name))) {
        problems.push_back(shown + " (" + module->name + "): includes `" + include +
                           "` of undeclared module " + owner->name);
      }
    }
  }
  return problems;
}

}  // namespace vorlik::include_check
