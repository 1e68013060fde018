// grep: ripgrep in the folder to search, or a built-in search with the same smart case when rg
// cannot be started.
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_child.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

// Caps the built-in search over all files together, whereas the --max-count 40 handed to rg counts
// per file.
constexpr std::size_t max_lines = 40;
constexpr std::size_t entries_per_folder = 5000;
constexpr std::size_t largest_file = 1'000'000;
constexpr std::string_view no_matches = "(no matches)";

// Collects "path:line:text" entries for the built-in search. The pattern is held by reference, so
// the compiled Regex must outlive this object. done() is asked before each folder, file and line,
// so a full list or an abort stops the work soon and keeps the lines found so far.
struct FallbackSearch {
  const Regex& pattern;
  std::stop_token abort;
  std::vector<std::string> lines;

  bool done() const { return lines.size() >= max_lines || abort.stop_requested(); }

  // Files that cannot be opened, are too large or are not valid UTF-8 are skipped silently, so one
  // of them does not fail the whole search.
  void search_file(const ConfinedDir& folder, std::string_view name, std::string_view shown) {
    if (done()) return;
    auto file = open_file_beneath(folder, name);
    if (!file || file->info.st_size > static_cast<off_t>(largest_file)) return;
    // The file may have grown since its size was taken. Asking for one byte past the limit reveals
    // that: 1,000,000 bytes are searched, 1,000,001 are skipped.
    auto bytes = read_up_to(file->fd.get(), largest_file + 1);
    if (!bytes || bytes->size() > largest_file || !is_valid_utf8(*bytes)) return;
    std::string_view rest = *bytes;
    for (std::size_t number = 1;; ++number) {
      if (done()) return;
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // Dropping the carriage return lets a pattern ending in $ match in CRLF files and keeps it
      // out of the reply.
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (pattern.is_match(line).value_or(false)) {
        lines.push_back(fmt::format("{}:{}:{}", shown, number, line));
      }
      if (end == std::string_view::npos) return;
      rest.remove_prefix(end + 1);
    }
  }

  // Depth first: the folder found last is searched next, files as their folder yields them.
  void search_tree(ConfinedDir root) {
    // A folder waits here already opened, together with its display path, which is empty for the
    // root and otherwise ends in a slash, so an entry's name can simply be appended.
    struct Pending {
      ConfinedDir dir;
      std::string shown;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(root), ""});
    while (!stack.empty() && !done()) {
      // Moved out before the pop destroys it. A reference would not do, since pushing inner
      // folders below may reallocate the stack.
      Pending folder = std::move(stack.back());
      stack.pop_back();
      auto entries = list_folder(folder.dir.fd.get(), entries_per_folder);
      if (!entries) continue;
      for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        // Applies to files and folders alike, but only to entries met on the way: the folder the
        // search starts in is not tested.
        if (name.starts_with('.') || name == "node_modules" || name == "release" ||
            name == "dist") {
          continue;
        }
        // The decoded name is for display only. Opening uses the raw bytes, because a name with
        // replaced characters would no longer match the one on disk.
        const std::string shown = folder.shown + decode_utf8_lossy(name);
        if (entry.kind == EntryKind::file) {
          search_file(folder.dir, name, shown);
        } else if (entry.kind == EntryKind::folder) {
          if (auto inner = open_dir_beneath(folder.dir, name)) {
            stack.push_back({std::move(*inner), shown + "/"});
          }
        }
      }
    }
  }
};

std::string fallback_grep(const std::string& query, const ConfinedTarget& target, bool is_folder,
                          std::stop_token abort) {
  // Smart case: "needle" also finds "NEEDLE", while "Hello" finds only itself. Only the letters A
  // to Z count as capitals.
  const bool has_capital = std::ranges::any_of(query, [](char c) { return c >= 'A' && c <= 'Z'; });
  auto pattern = Regex::compile(query, {.case_insensitive = !has_capital});
  if (!pattern) return "Error: " + pattern.error().message;
  FallbackSearch search{*pattern, abort, {}};
  if (is_folder) {
    if (auto folder = open_dir_beneath(target.root, target.below))
      search.search_tree(std::move(*folder));
  } else {
    // A single file is shown without a name, so its lines read ":1:text".
    search.search_file(target.root, target.below, "");
  }
  if (search.lines.empty()) return std::string(no_matches);
  std::string text;
  for (const auto& line : search.lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return truncate_tool_output(text);
}

}  // namespace

// Opens the target beneath the root first. A single file then goes to the built-in search and a
// folder to rg. The query follows -e, so one that begins with a dash is still taken as a pattern.
// The opened entry lives until the return, which keeps the descriptor path used as rg's working
// folder valid.
std::string exec_grep(const RepoToolContext& context, const json& arguments) {
  const std::string query = string_argument(arguments, "query").value_or("");
  const std::string request = string_argument(arguments, "path").value_or("");
  auto target = open_readable_target(context, request);
  if (!target) return "Error: " + target.error().message;
  auto entry = open_entry_beneath(target->root, target->below);
  if (!entry) return "Error: " + file_error_text(entry.error(), request);
  const bool is_folder = S_ISDIR(entry->info.st_mode);
  if (!is_folder) return fallback_grep(query, *target, false, context.abort);

  // rg works in the very folder opened beneath the root: the parent's descriptor names it, so
  // no link swapped in after the check can move the search elsewhere.
  auto child = spawn_supervised(SpawnRequest{
      .program = "rg",
      .arguments = {"--line-number", "--no-heading", "--color", "never", "-S", "--max-count", "40",
                    "-e", query, "."},
      .environment = context.login_env ? *context.login_env : Environment{},
      .working_folder = fmt::format("/proc/{}/fd/{}", ::getpid(), entry->fd.get()),
  });
  // Only a failure to start leads to the built-in search; once rg runs, its errors are reported as
  // they are.
  if (!child) return fallback_grep(query, *target, true, context.abort);
  auto run = supervise_child(*child, context.limits.grep_time_limit, context.limits.kill_grace,
                             context.abort);
  if (!run) return "Error: " + io_error_text(run.error());
  if (run->ending == ChildEnding::timed_out) return "Error: search timed out";
  if (run->ending == ChildEnding::aborted) return "Error: search aborted";
  const int status = run->wait_status;
  // rg exits with 0 for matches, 1 for none and 2 for an error. Death by a signal becomes -1 and
  // so takes the error path at the end.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 1) return std::string(no_matches);
  if (code == 0) {
    const std::string out = pipe_output_text(run->out);
    const std::string_view trimmed = trim(out);
    return trimmed.empty() ? std::string(no_matches) : truncate_tool_output(trimmed);
  }
  return "Error: " + truncate_tool_output(trim(pipe_output_text(run->err)));
}

}  // namespace vorlik::agent::tools
