/*
 * Finds skill folders on disk, lists them, and returns the text of one chosen by name. Both tools
 * rest on find_skills, which opens the role folders and then the project ones, has parse_skill
 * read each SKILL.md, keeps the first of each name and sorts the result. Candidates that cannot be
 * opened or read are passed over without a message. Nothing is cached, so each call scans the disk
 * again; exec_read_skill then reopens the chosen folder and reads SKILL.md a second time, so it
 * can still fail after a match.
 */
#include "agent/tools/skill_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/confined.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view skill_file = "SKILL.md";
constexpr std::string_view project_skill_folders[] = {".claude/skills", ".codex/skills"};

// A skill as found, and how to open its folder again: beneath the repository for a project
// skill, by its own path for a role's.
struct FoundSkill {
  SkillEntry entry;
  // Empty for a role's skill; for a project's, a path such as .claude/skills/pdf, which
  // open_skill_folder resolves beneath the repository root again.
  std::optional<std::string> below_repository;
};

// The key must include its colon and stand at the very start of a line. A key with nothing after
// it is passed over and the search goes on: a blank "name:" followed by `name: "q"` gives "q" with
// its quotes, as the value is only trimmed and not parsed as YAML.
std::optional<std::string> first_value(std::string_view front_matter, std::string_view key) {
  while (!front_matter.empty()) {
    const auto end = front_matter.find('\n');
    std::string_view line = front_matter.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) {
      const std::string_view value = trim(line.substr(key.size()));
      if (!value.empty()) return std::string(value);
    }
    if (end == std::string_view::npos) break;
    front_matter.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// filename() is empty for a path that ends in a slash, so trailing slashes go first: /skills/pdf/
// gives pdf. A path without a usable last part, such as / or .., gives an empty name.
std::string folder_name(const fs::path& folder) {
  std::string text = folder.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  const fs::path name = fs::path(text).filename();
  if (name.empty() || name == "." || name == "..") return "";
  return path_to_text(name);
}

// The reading goes through `folder`; `shown` is only recorded and used for the fallback name. An
// unreadable or non-UTF-8 SKILL.md gives no entry, while missing front matter still gives one,
// named after its folder and without a description.
std::optional<SkillEntry> parse_skill(const ConfinedDir& folder, const fs::path& shown,
                                      std::string_view source) {
  auto text = read_file_beneath(folder, skill_file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::string_view front_matter;
  if (text->size() > 3 && text->starts_with("---\n")) {
    // The closing fence is found together with the newline before it, which stays out of the
    // result: "---\nname: pdf\n---\n" leaves "name: pdf". A file that opens with "---\r\n" does
    // not get this far and counts as having no front matter.
    const std::string_view rest = std::string_view(*text).substr(4);
    if (const auto end = rest.find("\n---"); end != std::string_view::npos) {
      front_matter = rest.substr(0, end);
    }
  }
  // One line cannot begin with both keys, so each is looked for on its own.
  std::string name = first_value(front_matter, "name:").value_or(folder_name(shown));
  return SkillEntry{std::move(name), first_value(front_matter, "description:"), shown,
                    std::string(source)};
}

std::vector<FoundSkill> find_skills(const fs::path& repository_root,
                                    std::span<const fs::path> role_skill_dirs) {
  std::vector<FoundSkill> found;
  std::set<std::string> seen;
  auto keep = [&](std::optional<SkillEntry> entry, std::optional<std::string> below) {
    // Only an entry that parsed claims a name, so an unreadable role skill does not hide a project
    // skill. Names are compared exactly, so pdf and PDF are both kept.
    if (entry && seen.insert(entry->name).second) found.push_back({std::move(*entry), below});
  };
  // Each role directory is itself one skill folder, while the project folders further down hold
  // one subfolder per skill.
  for (const auto& dir : role_skill_dirs) {
    if (auto folder = open_root(dir, LinkPolicy::stay_inside))
      keep(parse_skill(*folder, dir, "role"), {});
  }
  auto repository = open_root(repository_root, LinkPolicy::stay_inside);
  for (const std::string_view skills_path : project_skill_folders) {
    if (!repository) break;
    auto skills = open_dir_beneath(*repository, skills_path);
    if (!skills) continue;
    auto entries = list_folder(skills->fd.get());
    if (!entries) continue;
    for (const auto& entry : *entries) {
      // Links are let through because they may lead to a folder; open_dir_beneath settles whether
      // one can be followed.
      if (entry.kind != EntryKind::folder && entry.kind != EntryKind::link) continue;
      auto folder = open_dir_beneath(*skills, entry.name);
      if (!folder) continue;
      const std::string below = fmt::format("{}/{}", skills_path, entry.name);
      keep(parse_skill(*folder, repository_root / below, "project"), below);
    }
  }
  // Sorting has to wait until the duplicates are gone, since precedence rests on the order of the
  // search.
  std::ranges::sort(found, {},
                    [](const FoundSkill& skill) -> const std::string& { return skill.entry.name; });
  return found;
}

FsResult<ConfinedDir> open_skill_folder(const FoundSkill& skill, const fs::path& repository_root) {
  if (!skill.below_repository) return open_root(skill.entry.folder, LinkPolicy::stay_inside);
  auto repository = open_root(repository_root, LinkPolicy::stay_inside);
  if (!repository) return repository;
  return open_dir_beneath(*repository, *skill.below_repository);
}

// Only A to Z are folded, so É and é stay different.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace

std::vector<SkillEntry> discover_skills(const fs::path& repository_root,
                                        std::span<const fs::path> role_skill_dirs) {
  std::vector<SkillEntry> skills;
  for (auto& found : find_skills(repository_root, role_skill_dirs)) {
    skills.push_back(std::move(found.entry));
  }
  return skills;
}

std::string exec_list_skills(const fs::path& repository_root,
                             std::span<const fs::path> role_skill_dirs) {
  std::string text;
  for (const auto& skill : discover_skills(repository_root, role_skill_dirs)) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} [{}] — {}", skill.name, skill.source,
                        skill.description.value_or("(no description)"));
  }
  if (text.empty()) return "(no skills found)";
  return truncate_tool_output(text);
}

std::string exec_read_skill(const fs::path& repository_root,
                            std::span<const fs::path> role_skill_dirs, const json& arguments) {
  const std::string requested = string_argument(arguments, "name").value_or("");
  const auto skills = find_skills(repository_root, role_skill_dirs);
  // The exact match is tried first so that, with both PDF and pdf present, each can be reached.
  // Ignoring case, the first in sorted order wins: a request for Pdf would get PDF.
  auto match = std::ranges::find(skills, requested, [](const auto& s) { return s.entry.name; });
  if (match == skills.end()) {
    match = std::ranges::find_if(
        skills, [&](const auto& s) { return equal_ignoring_ascii_case(s.entry.name, requested); });
  }
  if (match == skills.end()) {
    std::string names;
    for (const auto& skill : skills) names += (names.empty() ? "" : ", ") + skill.entry.name;
    return fmt::format("Error: no skill named \"{}\". Available: {}", requested,
                       names.empty() ? "(none)" : names);
  }
  auto folder = open_skill_folder(*match, repository_root);
  if (!folder) return "Error: " + file_error_text(folder.error(), std::string(skill_file));
  auto text = read_file_beneath(*folder, skill_file);
  if (!text) return "Error: " + file_error_text(text.error(), std::string(skill_file));
  std::string others;
  // A folder that cannot be listed only costs the line of other files; the skill text is still
  // returned.
  if (auto entries = list_folder(folder->fd.get())) {
    for (const auto& entry : *entries) {
      if (entry.name == skill_file) continue;
      others += (others.empty() ? "" : ", ") + decode_utf8_lossy(entry.name);
    }
  }
  const std::string shown = path_to_text(match->entry.folder);
  std::string head = fmt::format("Skill folder: {}", shown);
  if (!others.empty()) {
    head +=
        fmt::format("\nOther files (read with bash, e.g. `cat '{}/<file>'`): {}", shown, others);
  }
  // Discovery checked the encoding on an earlier read, and the file may have changed since, so
  // this text is decoded leniently. The heading counts towards the output cap too.
  return truncate_tool_output(fmt::format("{}\n\n{}", head, decode_utf8_lossy(*text)));
}

// The executors hold their own copies of the paths, so the definitions can outlive the arguments
// passed here.
std::vector<ToolDefinition> skill_tool_definitions(const fs::path& repository_root,
                                                   std::vector<fs::path> role_skill_dirs) {
  std::vector<ToolDefinition> tools;
  tools.push_back(ToolDefinition{
      .description =
          "List the skills available for this task: reusable, task-specific instructions the user "
          "has installed. Each line is `name [source] — description`. Call this before starting "
          "any non-trivial task; if a skill matches, load it with read_skill.",
      .parameters = json{{"type", "object"}, {"properties", json::object()}},
      .name = "list_skills",
      .executor = [repository_root, role_skill_dirs](
                      const json&) { return exec_list_skills(repository_root, role_skill_dirs); },
  });
  tools.push_back(ToolDefinition{
      .description =
          "Load a skill by name (as listed by list_skills) and return its full SKILL.md "
          "instructions. Follow the loaded instructions for the task instead of improvising.",
      .parameters = json{{"type", "object"},
                         {"properties",
                          {{"name",
                            {{"type", "string"},
                             {"description", "Skill name exactly as listed by list_skills"}}}}},
                         {"required", {"name"}}},
      .name = "read_skill",
      .executor =
          [repository_root, role_skill_dirs](const json& arguments) {
            return exec_read_skill(repository_root, role_skill_dirs, arguments);
          },
  });
  return tools;
}

}  // namespace vorlik::agent::tools
