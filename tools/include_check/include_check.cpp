#include "include_check.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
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

struct Include {
  std::string path;
  bool quoted;  // "…" rather than <…>
};

std::vector<Include> includes_of(const fs::path& file) {
  static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, include_line)) out.push_back({match[2], match[1] == "\""});
  }
  return out;
}

bool is_under(const fs::path& file, const fs::path& root) {
  const auto relative = file.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// The file an include names, found as the compiler finds it: a quoted include beside the
// including file first, then (quoted or not) under the source root and the test root.
std::optional<fs::path> resolve(const fs::path& includer, const Include& include,
                                const fs::path& root, const fs::path& tests_root) {
  std::vector<fs::path> candidates;
  if (include.quoted) candidates.push_back(includer.parent_path() / include.path);
  candidates.push_back(root / include.path);
  candidates.push_back(tests_root / include.path);
  for (const auto& candidate : candidates) {
    if (fs::is_regular_file(candidate)) return fs::weakly_canonical(candidate);
  }
  return std::nullopt;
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

// A module as the messages name it: by its folder when it is the folder's module
// (`agent/run`), else by its name and the folder its files live in (`db_agents_flows (db/)`).
std::string module_with_folder(const Module& module, const fs::path& root) {
  std::optional<fs::path> common;
  for (const auto& file : module.files) {
    const auto folder = file.parent_path().lexically_relative(root);
    if (!common) {
      common = folder;
      continue;
    }
    fs::path shared;
    for (auto a = common->begin(), b = folder.begin();
         a != common->end() && b != folder.end() && *a == *b; ++a, ++b)
      shared /= *a;
    common = shared;
  }
  if (!common || common->empty() || common->string() == module.name) return module.name;
  return module.name + " (" + common->string() + "/)";
}

// The cycles among declared dependencies, one for each group of modules that reach each other,
// each as the path that leaves its first module and comes back to it.
std::vector<std::vector<const Module*>> dependency_cycles(
    const ModuleTable& table, const std::map<std::string, const Module*>& by_name) {
  const auto deps_of = [&](const Module& module) {
    std::vector<const Module*> out;
    for (const auto& dep : module.deps) {
      if (auto found = by_name.find(dep); found != by_name.end()) out.push_back(found->second);
    }
    return out;
  };
  // Which modules each module reaches, walked breadth first with the step that found each.
  const auto path_back = [&](const Module& from) -> std::vector<const Module*> {
    std::map<const Module*, const Module*> found_from;
    std::vector<const Module*> frontier{&from};
    while (!frontier.empty()) {
      std::vector<const Module*> next;
      for (const Module* at : frontier) {
        for (const Module* dep : deps_of(*at)) {
          if (dep == &from) {
            std::vector<const Module*> path{at};
            while (path.back() != &from) path.push_back(found_from[path.back()]);
            return {path.rbegin(), path.rend()};
          }
          if (found_from.emplace(dep, at).second) next.push_back(dep);
        }
      }
      frontier = std::move(next);
    }
    return {};
  };
  std::vector<std::vector<const Module*>> cycles;
  std::set<const Module*> in_a_cycle;
  for (const auto& module : table.modules) {
    if (in_a_cycle.contains(&module)) continue;
    auto cycle = path_back(module);
    if (cycle.empty()) continue;
    in_a_cycle.insert(cycle.begin(), cycle.end());
    cycles.push_back(std::move(cycle));
  }
  return cycles;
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
  const auto shown = [&](const Module& module) { return module_with_folder(module, root); };

  for (const auto& module : table.modules) {
    const auto layer = layer_of(table, module.folder);
    if (!layer) problems.push_back(shown(module) + ": layer `" + module.folder + "` is unknown");
    for (const auto& dep : module.deps) {
      const auto found = by_name.find(dep);
      if (found == by_name.end()) continue;  // a module this build leaves out
      const auto dep_layer = layer_of(table, found->second->folder);
      if (layer && dep_layer && *dep_layer > *layer) {
        problems.push_back(shown(module) + " (layer " + module.folder + ") depends upward on " +
                           shown(*found->second) + " (layer " + found->second->folder + ")");
      }
    }
  }
  for (const auto& cycle : dependency_cycles(table, by_name)) {
    std::string text = "dependency cycle:";
    for (std::size_t i = 0; i < cycle.size(); ++i)
      text += (i == 0 ? " " : " -> ") + shown(*cycle[i]);
    problems.push_back(text + " -> " + shown(*cycle.front()));
  }

  // Every file of the tree that a module of this build owns; a header is owned through its
  // source or by being declared, and a test file may also use its module's test dependencies.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto& file = entry.path();
    if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".hpp")) {
      continue;
    }
    const auto relative = fs::relative(file, root).string();
    const Module* module = owners.owner(file);
    if (module == nullptr) {
      if (file.extension() == ".hpp") problems.push_back(relative + ": a header of no module");
      continue;
    }
    const bool test = is_test_file(*module, file);
    for (const auto& include : includes_of(file)) {
      const auto target = resolve(file, include, root, tests_root);
      if (!target) continue;  // a system or library header
      const auto named = "`" + include.path + "`";
      if (is_under(*target, tests_root)) {
        if (!test) problems.push_back(relative + ": includes test support " + named);
        continue;
      }
      if (!is_under(*target, root)) continue;
      const Module* owner = owners.owner(*target);
      if (owner == nullptr) {
        // A header of no module is reported once, above; anything else included is named here.
        if (target->extension() != ".hpp")
          problems.push_back(relative + ": " + named + " belongs to no module");
      } else if (!test && is_test_file(*owner, *target)) {
        problems.push_back(relative + ": includes test support " + named);
      } else if (owner != module && !contains(module->deps, owner->name) &&
                 !(test && contains(module->test_deps, owner->name))) {
        problems.push_back(relative + " (" + shown(*module) + "): includes " + named +
                           " of undeclared module " + shown(*owner));
      }
    }
  }
  return problems;
}

}  // namespace vorlik::include_check
