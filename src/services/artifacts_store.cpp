/*
 * Maps an artifact's kind and slug to its place on disk, and finds artifacts again by scanning
 * those places. Ten kinds share one table of folders and extensions, while "file" and "prototype"
 * are handled by their own branches. Scans and title reads first open the project's folder and
 * then reach entries beneath that handle. The scan appends to one vector through three helpers,
 * whose call order is the order of the result.
 */
#include "services/artifacts_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/query.hpp"
#include "services/artifact_files.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// Columns are kind, folder, extension and label. Row order is also the scan order, and each folder
// name is barred as a prototype name. Changing a folder or extension makes files already stored
// under the old one invisible to the scan. With "file" and "prototype" these rows make up the
// twelve entries of `kArtifactKinds`.
constexpr std::array<FolderKind, 10> kFolderKinds{{
    {"spec", "specs", "md", "Spec"},
    {"prompt", "prompts", "md", "Build prompt"},
    {"document", "documents", "md", "Document"},
    {"link", "links", "md", "Saved link"},
    {"image", "images", "svg", "Image"},
    {"brief", "briefs", "md", "Brief"},
    {"memo", "memos", "md", "Memo"},
    {"research", "research", "md", "Research"},
    {"plan", "plans", "md", "Plan"},
    {"prd", "prds", "md", "PRD"},
}};

// Matches exactly, case included. Null means "file", "prototype" or an unknown kind, so callers
// deal with the first two before or after the lookup.
const FolderKind* find_folder_kind(std::string_view kind) {
  for (const auto& entry : kFolderKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

bool is_safe_file_name(std::string_view name) {
  // The empty check must come first, since `front()` needs a character. Refusing a leading dot
  // agrees with `scan_files`, which skips such names.
  return !name.empty() && name != "." && name != ".." && name.front() != '.' &&
         name.find('/') == std::string_view::npos && !has_control_character(name);
}

// Drops the part below a millisecond: 1 s and 500,999,999 ns give 1,500. Times before the epoch
// become 0 and an overflow becomes the largest value, so the result is not negative.
std::int64_t millis_of(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  std::int64_t millis = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), 1000, &millis) ||
      __builtin_add_overflow(millis, time.tv_nsec / 1'000'000, &millis)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return millis;
}

// The entry's time, read without following a link.
std::int64_t modified_millis(const ConfinedDir& folder, const std::string& name) {
  struct stat info {};
  const int rc = ::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
  // An entry that vanished after the listing gets 0, the value for an unknown time, and does not
  // stop the scan.
  return rc == 0 ? millis_of(info.st_mtim) : 0;
}

// A folder of the project's folder and its entries; none when it cannot be opened or listed.
struct Listing {
  // Kept open next to the entries so that their times can be read relative to this same folder.
  ConfinedDir folder;
  std::vector<FolderEntry> entries;
};

std::optional<Listing> list_beneath(const ConfinedDir& project, std::string_view relative) {
  auto folder = open_dir_beneath(project, relative);
  if (!folder) return std::nullopt;
  auto entries = list_folder(folder->fd.get());
  if (!entries) return std::nullopt;
  return Listing{std::move(*folder), std::move(*entries)};
}

// Without this check an index.html inside "plans" would turn that folder into a prototype named
// "plans".
bool is_reserved_folder(std::string_view name) {
  if (name == "files") return true;
  return std::ranges::any_of(kFolderKinds, [&](const auto& k) { return k.folder == name; });
}

void scan_prototypes(const ConfinedDir& project, std::vector<ScannedArtifact>& out) {
  const auto top = list_beneath(project, ".");
  if (!top) return;
  for (const auto& entry : top->entries) {
    if (entry.kind != EntryKind::folder) continue;
    // The decoded name serves as the slug, but the folder is opened by its raw name below, because
    // decoding can change bytes that are not UTF-8.
    std::string slug = decode_utf8_lossy(entry.name);
    if (is_reserved_folder(slug)) continue;
    const auto folder = list_beneath(project, entry.name);
    if (!folder) continue;
    struct stat index {};
    // A folder counts as a prototype only if its index.html is a regular file; a symbolic link is
    // not followed and does not qualify.
    if (::fstatat(folder->folder.fd.get(), "index.html", &index, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(index.st_mode)) {
      continue;
    }
    // The newest time among index.html and the folder's direct entries wins: with index.html at
    // 1,000 and a subfolder at 5,000 the result is 5,000. Files inside subfolders are not looked
    // at.
    std::int64_t modified = millis_of(index.st_mtim);
    for (const auto& inner : folder->entries) {
      modified = std::max(modified, modified_millis(folder->folder, inner.name));
    }
    out.push_back({modified, "prototype", std::move(slug)});
  }
}

void scan_files(const ConfinedDir& project, std::vector<ScannedArtifact>& out) {
  const auto files = list_beneath(project, "files");
  if (!files) return;
  for (const auto& entry : files->entries) {
    const std::string& name = entry.name;
    // The slug of a "file" is its full name, extension included, so a name that is not UTF-8 is
    // skipped here and not decoded into a different one.
    if (entry.kind != EntryKind::file || !is_valid_utf8(name) || name.starts_with('.')) continue;
    out.push_back({modified_millis(files->folder, name), "file", name});
  }
}

void scan_folder_kinds(const ConfinedDir& project, std::vector<ScannedArtifact>& out) {
  for (const auto& kind : kFolderKinds) {
    const auto folder = list_beneath(project, kind.folder);
    if (!folder) continue;
    const std::string suffix = fmt::format(".{}", kind.extension);
    for (const auto& entry : folder->entries) {
      if (entry.kind != EntryKind::file) continue;
      const std::string text = decode_utf8_lossy(entry.name);
      // The suffix includes the dot: "launch.md" gives the slug "launch", "notes.txt" is skipped
      // in a folder of md files, and a file named just ".md" gives an empty slug.
      if (!text.ends_with(suffix)) continue;
      out.push_back({modified_millis(folder->folder, entry.name), std::string(kind.kind),
                     text.substr(0, text.size() - suffix.size())});
    }
  }
}

// The patterns are fixed and known to compile.
Regex fixed_regex(std::string_view pattern, RegexOptions options) {
  return Regex::compile(pattern, options).value();
}

// The patterns are compiled once, on the first call, and shared by later calls. Group 1 holds the
// title in all three, which `read_artifact_title` relies on.
const Regex& title_pattern(std::string_view kind) {
  static const Regex page = fixed_regex("<title[^>]*>([^<]*)</title>", {.case_insensitive = true});
  static const Regex image = fixed_regex("<title[^>]*>([^<]*)</title>",
                                         {.case_insensitive = true, .dot_matches_new_line = true});
  // `\s+` also matches a line break, so "#" alone on a line takes the next line as its title. "##
  // Section" does not match, since whitespace must follow the first "#".
  static const Regex heading = fixed_regex("^#\\s+(.+)$", {.multi_line = true});
  if (kind == "prototype") return page;
  if (kind == "image") return image;
  return heading;
}

}  // namespace

std::span<const FolderKind> folder_kinds() {
  return kFolderKinds;
}

bool is_artifact_kind(std::string_view kind) {
  return std::ranges::find(kArtifactKinds, kind) != kArtifactKinds.end();
}

std::optional<std::string_view> artifact_kind_folder(std::string_view kind) {
  if (kind == "file") return "files";
  if (const auto* entry = find_folder_kind(kind)) return entry->folder;
  return std::nullopt;
}

std::optional<std::string_view> artifact_kind_extension(std::string_view kind) {
  if (const auto* entry = find_folder_kind(kind)) return entry->extension;
  return std::nullopt;
}

std::optional<std::string_view> artifact_kind_label(std::string_view kind) {
  if (const auto* entry = find_folder_kind(kind)) return entry->label;
  return std::nullopt;
}

Result<fs::path> ensure_artifacts_dir(const fs::path& root, std::string_view project_id) {
  return TRY(open_artifacts_dir(root, project_id)).path;
}

Result<std::string> artifact_relative_path(std::string_view kind, std::string_view slug) {
  if (kind == "prototype") return std::string(slug);
  if (kind == "file") {
    if (!is_safe_file_name(slug)) return fail(400, "Invalid artifact filename");
    return fmt::format("files/{}", slug);
  }
  if (const auto* entry = find_folder_kind(kind)) {
    return fmt::format("{}/{}.{}", entry->folder, slug, entry->extension);
  }
  return fail(400, "Invalid artifact kind");
}

Result<fs::path> artifact_path(const fs::path& root, std::string_view project_id,
                               std::string_view kind, std::string_view slug) {
  // The folder is made before kind and slug are checked, so a refused artifact can still leave a
  // new project folder behind.
  const fs::path project = TRY(ensure_artifacts_dir(root, project_id));
  return project / TRY(artifact_relative_path(kind, slug));
}

// No kind contains a colon, so the first one separates the two parts even if the slug has colons
// of its own.
std::string artifact_key(std::string_view kind, std::string_view slug) {
  return fmt::format("{}:{}", kind, slug);
}

Result<std::vector<ScannedArtifact>> scan_artifact_files(const fs::path& root,
                                                         std::string_view project_id) {
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  std::vector<ScannedArtifact> out;
  scan_prototypes(project.dir, out);
  scan_files(project.dir, out);
  scan_folder_kinds(project.dir, out);
  return out;
}

Result<std::string> read_artifact_title(const fs::path& root, std::string_view project_id,
                                        std::string_view kind, std::string_view slug) {
  // Returned before the disk or the name is looked at, so even a slug that
  // `artifact_relative_path` refuses comes back unchanged.
  if (kind == "file") return std::string(slug);
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  // A prototype's relative path is its folder, so the page inside has to be named here. For other
  // kinds an unknown one fails at this point.
  const std::string relative = kind == "prototype" ? fmt::format("{}/index.html", slug)
                                                   : TRY(artifact_relative_path(kind, slug));
  // A file that cannot be read as UTF-8 has no title of its own.
  const std::string text = read_artifact_text(project, relative).value_or(std::string());
  // A failed search, no match, or a title of whitespace only all end at the slug below.
  auto match = title_pattern(kind).find(text);
  if (match && *match) {
    if (auto group = (*match)->group(text, 1)) {
      const auto title = trim(*group);
      if (!title.empty()) return std::string(title);
    }
  }
  return std::string(slug);
}

}  // namespace vorlik::services
