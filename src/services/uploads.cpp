/*
 * Takes a user's file as base64 text, checks it and stores it in a per-thread folder under a free
 * name. upload_thread_file drives the work: it looks up the thread, picks the kind with
 * attachment_kind, derives a storable name with stored_name_base, decodes and measures the bytes,
 * and only then touches the disk. The folder is opened once, and creating, writing and removing
 * the file go through that descriptor rather than through a path. Failures come back as an
 * AppError, with 400 or 404 for refused input and 500 for most disk trouble.
 */
#include "services/uploads.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/confined.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/threads.hpp"
#include "services/secrets_encoding.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// Extensions in the three lists are lower case and carry no dot, because attachment_kind
// lower-cases the part after the last dot before it searches. An upper-case entry would never
// match.
constexpr std::array<std::string_view, 3> kDataExtensions{"json", "csv", "log"};
constexpr std::array<std::string_view, 5> kImageExtensions{"png", "jpg", "jpeg", "gif", "webp"};
// The array size is written out, so adding an extension means raising it too. A size left too
// large would fill the end with empty strings without a compile error.
constexpr std::array<std::string_view, 77> kTextExtensions{"txt",
                                                           "text",
                                                           "md",
                                                           "markdown",
                                                           "mdx",
                                                           "yml",
                                                           "yaml",
                                                           "toml",
                                                           "ini",
                                                           "cfg",
                                                           "conf",
                                                           "properties",
                                                           "env",
                                                           "gitignore",
                                                           "gitattributes",
                                                           "editorconfig",
                                                           "gitmodules",
                                                           "js",
                                                           "jsx",
                                                           "mjs",
                                                           "cjs",
                                                           "ts",
                                                           "tsx",
                                                           "py",
                                                           "java",
                                                           "kt",
                                                           "kts",
                                                           "gradle",
                                                           "scala",
                                                           "go",
                                                           "rb",
                                                           "rs",
                                                           "cs",
                                                           "csproj",
                                                           "cshtml",
                                                           "cpp",
                                                           "c",
                                                           "cc",
                                                           "h",
                                                           "hpp",
                                                           "swift",
                                                           "swiftinterface",
                                                           "php",
                                                           "html",
                                                           "htm",
                                                           "xhtml",
                                                           "css",
                                                           "scss",
                                                           "sass",
                                                           "less",
                                                           "sql",
                                                           "xml",
                                                           "svg",
                                                           "vue",
                                                           "svelte",
                                                           "astro",
                                                           "sh",
                                                           "bash",
                                                           "zsh",
                                                           "fish",
                                                           "bat",
                                                           "ps1",
                                                           "r",
                                                           "jl",
                                                           "pl",
                                                           "pm",
                                                           "lua",
                                                           "dart",
                                                           "ex",
                                                           "exs",
                                                           "erl",
                                                           "clj",
                                                           "cljs",
                                                           "f90",
                                                           "f95",
                                                           "fs",
                                                           "fsx"};

// Both views point at string literals, so a kind taken from the table stays valid for the whole
// run of the program.
struct MimeKind {
  std::string_view mime;
  std::string_view kind;
};
// Consulted only when the extension decides nothing. Entries are compared whole and in lower case,
// so "text/plain; charset=utf-8" matches no row.
constexpr std::array<MimeKind, 11> kMimeKinds{{
    {"text/plain", "text"},
    {"text/markdown", "text"},
    {"text/csv", "data"},
    {"application/json", "data"},
    {"application/log", "data"},
    {"image/png", "image"},
    {"image/jpeg", "image"},
    {"image/jpg", "image"},
    {"image/gif", "image"},
    {"image/webp", "image"},
    {"application/pdf", "pdf"},
}};

bool contains(std::span<const std::string_view> list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// The returned view points into `scratch`, not into `name`, so the caller must keep `scratch`
// alive and unchanged while using it. Backslashes are turned into slashes first, so a Windows path
// splits on any platform: "C:\Users\me\notes.md" gives "notes.md". A name ending in a separator
// gives an empty view.
std::string_view last_component(std::string_view name, std::string& scratch) {
  scratch.assign(name);
  std::ranges::replace(scratch, '\\', '/');
  const auto slash = scratch.rfind('/');
  return slash == std::string::npos ? std::string_view(scratch)
                                    : std::string_view(scratch).substr(slash + 1);
}

// Drops control characters while leaving other bytes as they are. It works on bytes, so characters
// of several UTF-8 bytes pass through whole, apart from the C1 controls handled below.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080 to U+009F are encoded in UTF-8 as 0xC2 followed by 0x80 to 0x9F, so both bytes must
    // go together. 0xC2 0x85 is dropped, while 0xC2 0xA0, the no-break space, is kept.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        // Steps over the second byte; the loop's own increment steps over the first.
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Must be called straight after the failing system call, since a later call may overwrite errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Shared by the create step and the write step, so both report status 500 with the same opening
// words.
AppError write_error(const std::error_code& error) {
  return AppError{500, "Cannot write attachment: " + error.message()};
}

// Writes everything; on any failure the file is removed again so no partial upload stays.
Result<void> write_new_file(UniqueFd fd, const ConfinedDir& folder, const std::string& name,
                            const Bytes& bytes) {
  // The error arrives as an argument, so errno has been read before unlinkat can change it. The
  // result of unlinkat is ignored, because the write error is the one to report.
  const auto failed = [&](std::error_code error) {
    ::unlinkat(folder.fd.get(), name.c_str(), 0);
    return std::unexpected(write_error(error));
  };
  std::size_t written = 0;
  // write may accept only part of the buffer, so each round continues at the first unwritten byte.
  // If 4096 of 65536 bytes are taken, the next call starts at offset 4096 and asks for 61440.
  // EINTR with nothing written simply tries again.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(last_error());
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result counts as part of the
  // write. release() gives up ownership first, which keeps the destructor from closing the same
  // number again. EINTR is not treated as a failure, and close is not repeated, since on Linux the
  // descriptor is already gone by then.
  if (::close(fd.release()) != 0 && errno != EINTR) return failed(last_error());
  return {};
}

// The thread's folder, made where missing through its parents' descriptors.
Result<ConfinedDir> open_uploads_dir(const fs::path& root, std::string_view project_id,
                                     std::string_view thread_id) {
  // The two ids form a relative path of two folders, such as "p1/t1", under the root.
  auto dir = make_managed_folder(root, fmt::format("{}/{}", project_id, thread_id));
  if (!dir) {
    // A link in the way is told apart from other failures: it is answered as a bad request, while
    // a full disk or a file in the folder's place is a 500.
    if (dir.error() == ConfinedErrc::link_refused) return fail(400, "Symlinks are not supported");
    return fail(500, "Cannot create uploads dir: " + dir.error().message());
  }
  return std::move(*dir);
}

}  // namespace

Result<fs::path> ensure_uploads_dir(const fs::path& root, std::string_view project_id,
                                    std::string_view thread_id) {
  // The opened descriptor is dropped at once; only the creation and the link check matter here. A
  // caller that goes on to write by path no longer has the hold on the folder that
  // upload_thread_file keeps.
  TRY(open_uploads_dir(root, project_id, thread_id));
  return root / project_id / thread_id;
}

// The extension wins over the MIME type whenever it is known, so "photo.png" sent as text/plain is
// an image. The result points at literals and not at the local strings, so it outlives the call.
std::optional<std::string_view> attachment_kind(std::string_view filename,
                                                const std::optional<std::string>& mime_type) {
  std::string scratch;
  const std::string_view name = last_component(filename, scratch);
  const auto dot = name.rfind('.');
  // A name ending in a dot has no extension and falls through to the MIME type. A leading dot does
  // count here, so ".gitignore" has the extension "gitignore" and is text.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const std::string extension = to_lower(name.substr(dot + 1));
    if (contains(kDataExtensions, extension)) return "data";
    if (contains(kImageExtensions, extension)) return "image";
    if (extension == "pdf") return "pdf";
    if (contains(kTextExtensions, extension)) return "text";
  }
  if (mime_type) {
    // The reported type is trimmed and lower-cased before the exact comparison, so "
    // Application/JSON " becomes "application/json" and gives "data".
    const std::string mime = to_lower(trim(*mime_type));
    for (const auto& entry : kMimeKinds) {
      if (entry.mime == mime) return entry.kind;
    }
  }
  return std::nullopt;
}

std::string stored_name_base(std::string_view filename) {
  std::string scratch;
  const std::string cleaned = without_controls(last_component(filename, scratch));
  // Trimming comes after the controls are removed, so spaces that stood behind a control character
  // are trimmed as well. "a/b/ c.txt " becomes "c.txt".
  std::string base(trim(cleaned));
  // "." and ".." name folders and an empty name cannot be created, so these three get the fixed
  // name, which has no extension.
  if (base.empty() || base == "." || base == "..") return "attachment";
  return base;
}

// The order of the checks decides which error a doubly wrong request gets: thread, empty name,
// kind, base64, empty data, size. None of them creates a folder or a file.
Result<UploadedAttachment> upload_thread_file(db::Db& db, const fs::path& uploads_root,
                                              std::string_view thread_id,
                                              const UploadInput& input) {
  const auto thread = TRY(db::get_thread_row(db, thread_id));
  if (!thread) return fail(404, "Thread not found");
  if (input.filename.empty()) return fail(400, "Invalid request: filename must not be empty");
  const auto kind = attachment_kind(input.filename, input.mime_type);
  if (!kind) return fail(400, "Unsupported attachment type");
  const std::string base = stored_name_base(input.filename);
  const auto bytes = base64_decode(input.data_base64);
  if (!bytes) return fail(400, "Invalid base64 attachment data");
  if (bytes->empty()) return fail(400, "Attachment is empty");
  // The limit applies to the decoded bytes, not to the longer base64 text, and exactly
  // kMaxUploadBytes is still accepted.
  if (bytes->size() > kMaxUploadBytes) {
    return fail(
        400, fmt::format("Attachment exceeds max size of {} MB", kMaxUploadBytes / (1024 * 1024)));
  }
  // The ids are taken from the thread's row, so the project folder is the one the database records
  // for the thread.
  const ConfinedDir folder = TRY(open_uploads_dir(uploads_root, thread->project_id, thread->id));
  // Used only to build the path that is returned; file operations use `folder`.
  const fs::path folder_path = uploads_root / thread->project_id / thread->id;

  const auto dot = base.rfind('.');
  // A dot in first place does not split the name, so ".gitignore" is numbered as ".gitignore (1)".
  // "report.final.pdf" splits at its last dot into "report.final" and ".pdf".
  const bool split = dot != std::string::npos && dot != 0;
  const std::string stem = split ? base.substr(0, dot) : base;
  const std::string extension = split ? base.substr(dot) : std::string();
  // Trying to create the file is itself the test for a free name. Checking first and creating
  // later would let two uploads pick the same one. With "photo.PNG" and "photo (1).PNG" taken, the
  // third round creates "photo (2).PNG".
  for (std::uint64_t n = 0;; ++n) {
    std::string name = n == 0 ? stem + extension : fmt::format("{} ({}){}", stem, n, extension);
    auto fd = create_file_in(folder, name, 0666);
    // Only a name already in use moves on to the next number. Another error, such as a name that
    // is too long, ends the loop, as it would otherwise run on without end.
    if (!fd && fd.error() == std::errc::file_exists) continue;
    if (!fd) return std::unexpected(write_error(fd.error()));
    TRY(write_new_file(std::move(*fd), folder, name, *bytes));
    // Braced initialisers are evaluated from left to right, so the path is built from `name`
    // before `name` is moved into the stored file name. Putting a use of `name` after the move
    // would read a moved-from string.
    return UploadedAttachment{path_to_text(folder_path / name), std::string(*kind), std::move(name),
                              input.filename, bytes->size()};
  }
}

}  // namespace vorlik::services
