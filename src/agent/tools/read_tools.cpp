// read_file and list_dir: one text file, or one folder level, reached beneath a readable root.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t read_limit = 400'000;
constexpr std::size_t listing_limit = 5000;
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::string_view listing_marker = "…[directory listing truncated at 5000 entries]";

std::string error_reply(std::string_view message) {
  return fmt::format("Error: {}", message);
}

// Reads the file in chunks so an abort is noticed between them; one byte past the limit is
// asked for to notice a file that grew after its size was checked.
std::optional<std::string> read_bounded(int fd, std::stop_token abort, std::string& out,
                                        std::string_view request) {
  out.reserve(read_limit + 1);
  while (out.size() <= read_limit) {
    if (abort.stop_requested()) return "Error: read aborted";
    const std::size_t old = out.size();
    out.resize(old + std::min(read_chunk, read_limit + 1 - old));
    const ssize_t n = ::read(fd, out.data() + old, out.size() - old);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      return error_reply(file_error_text({errno, std::generic_category()}, request));
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string exec_read_file(const RepoToolContext& context, const json& arguments) {
  const std::string request = string_argument(arguments, "path").value_or("");
  auto target = open_readable_target(context, request);
  if (!target) return error_reply(target.error().message);
  auto file = open_entry_beneath(target->root, target->below);
  if (!file) return error_reply(file_error_text(file.error(), request));
  if (S_ISDIR(file->info.st_mode)) {
    return fmt::format("Error: {} is a directory. Use list_dir.", request);
  }
  if (file->info.st_size > static_cast<off_t>(read_limit)) {
    return fmt::format("Error: {} is too large ({} bytes).", request, file->info.st_size);
  }
  // A pipe or a device would never end, or end somewhere else than its size says.
  if (!S_ISREG(file->info.st_mode)) {
    return error_reply(file_error_text(make_error_code(ConfinedErrc::not_a_file), request));
  }
  std::string bytes;
  if (auto failed = read_bounded(file->fd.get(), context.abort, bytes, request)) return *failed;
  if (bytes.size() > read_limit) {
    return fmt::format("Error: {} grew beyond the {}-byte read limit.", request, read_limit);
  }
  if (is_valid_utf8(bytes)) return truncate_tool_output(bytes);
  return truncate_tool_output(decode_utf8_lossy(bytes));
}

std::string exec_list_dir(const RepoToolContext& context, const json& arguments) {
  std::string request = string_argument(arguments, "path").value_or("");
  if (request.empty()) request = ".";
  auto target = open_readable_target(context, request);
  if (!target) return error_reply(target.error().message);
  auto folder = open_dir_beneath(target->root, target->below);
  if (!folder) return error_reply(file_error_text(folder.error(), request));
  // One more than the cap, to leave .git out and still fill the listing.
  auto entries = list_folder(folder->fd.get(), listing_limit + 1);
  if (!entries) return error_reply(file_error_text(entries.error(), request));
  if (context.abort.stop_requested()) return "Error: directory listing aborted";
  std::vector<std::string> lines;
  lines.reserve(std::min(entries->size(), listing_limit) + 1);
  for (auto& entry : *entries) {
    if (entry.name == ".git") continue;
    if (lines.size() == listing_limit) break;
    std::string line = decode_utf8_lossy(entry.name);
    if (entry.kind == EntryKind::folder) line += '/';
    lines.push_back(std::move(line));
  }
  if (lines.size() == listing_limit) lines.emplace_back(listing_marker);
  if (lines.empty()) return "(empty)";
  std::ranges::sort(lines);
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return truncate_tool_output(text);
}

}  // namespace vorlik::agent::tools
