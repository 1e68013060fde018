/*
 * Keeps copies of a venture's documents in a managed folder per project, with a database row for
 * each. Import copies the chosen file in under a free name and then inserts the row, taking the
 * copy away again if a later step fails. Reading and deleting start from the row, and
 * resolve_managed_document_path must accept its stored path before the file is touched. File work
 * inside the managed folder goes through its open descriptor, while full paths serve for rows,
 * comparisons and messages.
 */
#include "services/venture_documents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "core/log.hpp"
#include "core/path_scope.hpp"
#include "core/process_runner.hpp"
#include "core/utf8.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kDocTypes = {"note", "deck", "data", "research",
                                                       "transcript"};
// Compared with the lower-cased extension, so entries must be lower case and without the dot.
// "Plan.PDF" is accepted through "pdf".
constexpr std::array<std::string_view, 7> kAcceptedExtensions = {"md",  "markdown", "txt", "pdf",
                                                                 "csv", "json",     "log"};
constexpr std::string_view kDocumentsFolder = "venture-documents";
// Numbered names end here: a name the founder imported this often is a mistake, not a need.
constexpr int kLastNumberedName = 999;
constexpr std::string_view kTooLarge = "Document must be a file no larger than 20 MB";

// How long, and how much, `pdftotext` may take: a page of text is a few kilobytes, and no
// more than the characters shown (four bytes each at most) is ever needed.
constexpr std::uint64_t kPdfTimeoutMs = 30'000;
// The four extra bytes leave room for one character beyond the limit, so read_venture_document can
// still see that the text was too long. With a limit of 10 characters the cap would be 44 bytes,
// enough for 11 of four bytes each.
constexpr std::size_t kPdfOutputCap = kMaxDocumentContentChars * 4 + 4;

// Read this before any other system call, which could replace errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 text stays valid and the result does
// not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// The name split at its last ".", where a name whose only "." leads has no extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// The views point into `name`, which must outlive them. "report.final.pdf" gives "report.final"
// and "pdf", ".env" has no extension, and "notes." has one that is present but empty.
NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The extension, lower-cased, when it is valid UTF-8.
std::optional<std::string> lower_extension(std::string_view name) {
  const auto extension = split_name(name).extension;
  if (!extension || !is_valid_utf8(*extension)) return std::nullopt;
  return ascii_lower(*extension);
}

AppError folder_error(const std::error_code& error, const fs::path& path,
                      std::string_view link_message) {
  // A refused link is a 403 with the caller's wording; other errors get the general treatment with
  // the path in the message.
  if (error == ConfinedErrc::link_refused) return AppError{403, std::string(link_message)};
  return app_error_from_io(error, path_to_text(path));
}

// Links are not followed, so even a link whose target is gone counts as an entry and keeps its
// name taken.
bool entry_exists(const ConfinedDir& dir, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The first name neither on disk nor held by a row (a row whose file was deleted outside the
// program still holds its path, which the table keeps unique).
Result<std::string> free_name(db::Db& db, const VentureDocumentsDir& folder,
                              std::string_view project_id, std::string_view name) {
  const auto recorded = TRY(db::venture_document_paths(db, project_id));
  // The transparent comparator lets the set be searched with other string types without building a
  // std::string for the key.
  const std::set<std::string, std::less<>> held(recorded.begin(), recorded.end());
  const auto taken = [&](const std::string& candidate) {
    return entry_exists(folder.dir, candidate) ||
           held.contains(path_to_text(folder.path / candidate));
  };
  // The name as given is tried first and keeps its letter case. Only numbered names get the
  // lower-case extension: when "Plan.PDF" is taken the next candidate is "Plan-2.pdf".
  std::string candidate(name);
  const NameParts parts = split_name(name);
  const std::string extension = ascii_lower(parts.extension.value_or(""));
  // Numbers run from 2 to 999, and the 409 comes only when all of them are taken. The names built
  // here always contain a dot, which suits the import because it accepts no name without an
  // extension.
  for (int n = 2; taken(candidate); ++n) {
    if (n > kLastNumberedName) return fail(409, "Too many documents share this file name");
    candidate = std::string(parts.stem) + "-" + std::to_string(n) + "." + extension;
  }
  return candidate;
}

// Copies at most the size limit from `source`; more than that means the file grew since it was
// checked.
Result<void> copy_capped(int source, int target, const fs::path& target_path) {
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(app_error_from_io(last_error(), path_to_text(target_path)));
    if (got == 0) return {};
    copied += static_cast<std::uint64_t>(got);
    // Checked before the chunk is written, so the target never grows past the limit. The size seen
    // by fstat cannot replace this check, as the source may still be growing while it is read.
    if (copied > kMaxVentureDocumentBytes) return fail(400, std::string(kTooLarge));
    // write may take less than it was offered, so the rest of the chunk is sent before the buffer
    // is filled again.
    for (ssize_t written = 0; written < got;) {
      const ssize_t n =
          ::write(target, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return std::unexpected(app_error_from_io(last_error(), path_to_text(target_path)));
      }
      written += n;
    }
  }
}

// Best effort: a failure here is only logged, because the caller is already returning the error
// that made the import fail. A copy that is already gone is no failure.
void remove_copy(const VentureDocumentsDir& folder, const std::string& name) {
  if (::unlinkat(folder.dir.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    log_line("venture", "failed to remove imported document {} after a failed import: {}",
             path_to_text(folder.path / name), last_error().message());
  }
}

Result<db::VentureDocument> stored_document(db::Db& db, std::string_view project_id,
                                            std::string_view id) {
  auto document = TRY(db::get_venture_document_row(db, project_id, id));
  if (!document) return fail(404, "Document not found");
  return std::move(*document);
}

// The PDF goes in through standard input and the text comes back through standard output, which is
// what the two "-" arguments ask for. The tool is thus given the bytes already read from the
// managed folder and opens no path of its own.
Result<std::string> extract_pdf_text(const Environment& environment, std::string bytes) {
  const std::vector<std::string> arguments = {"-q", "-enc", "UTF-8", "-", "-"};
  auto output = run_process(environment, std::nullopt, std::move(bytes), "pdftotext", arguments,
                            kPdfTimeoutMs, kPdfOutputCap);
  if (!output) {
    const auto& failure = output.error();
    std::string message(failure.message);
    // What the tool wrote to stderr is preferred, as it says more about the PDF; the general
    // message serves when stderr is empty.
    if (const auto said = std::string_view(failure.stderr_text); !said.empty()) message = said;
    return fail(400, "Could not extract PDF text: " + message);
  }
  return std::move(output->stdout_text);
}

}  // namespace

// The match is exact, including letter case. import_venture_document does not call this and hands
// its type on to the row as given.
bool is_venture_doc_type(std::string_view doc_type) {
  return std::ranges::find(kDocTypes, doc_type) != kDocTypes.end();
}

// Creates what is missing in two steps, the project's folder and then the documents folder beneath
// its descriptor, so a link at either level gets its own message. The result pairs the descriptor
// for file work with the path for rows and messages.
Result<VentureDocumentsDir> venture_documents_dir(const fs::path& artifacts_root,
                                                  std::string_view project_id) {
  const fs::path project_path = artifacts_root / project_id;
  auto project = make_managed_folder(artifacts_root, project_id);
  if (!project) {
    return std::unexpected(folder_error(project.error(), project_path,
                                        "Managed project directories cannot be symbolic links"));
  }
  const fs::path documents_path = project_path / kDocumentsFolder;
  auto documents = make_folder_beneath(*project, kDocumentsFolder);
  if (!documents) {
    return std::unexpected(folder_error(documents.error(), documents_path,
                                        "Managed venture directories cannot be symbolic links"));
  }
  return VentureDocumentsDir{documents_path, std::move(*documents)};
}

Result<db::VentureDocument> import_venture_document(db::Db& db, const fs::path& artifacts_root,
                                                    std::string_view project_id,
                                                    const fs::path& chosen,
                                                    std::string_view doc_type) {
  // One open serves the checks and the copy, so what was checked is what is copied; without
  // O_NONBLOCK a FIFO would hold the open until a writer came.
  UniqueFd source(::open(chosen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!source) return std::unexpected(app_error_from_io(last_error(), path_to_text(chosen)));
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) {
    return std::unexpected(app_error_from_io(last_error(), path_to_text(chosen)));
  }
  // Devices, pipes and folders are refused together with files that are too large. A file of
  // exactly the limit passes.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxVentureDocumentBytes)
    return fail(400, std::string(kTooLarge));

  const std::string name = chosen.filename().string();
  const auto extension = lower_extension(name);
  if (!extension || std::ranges::find(kAcceptedExtensions, *extension) == kAcceptedExtensions.end())
    return fail(400, "Unsupported document type");
  // Names with a backslash are refused although POSIX allows them. The UTF-8 check covers the
  // whole name, as lower_extension looked only at the part after the last dot.
  if (!is_valid_utf8(name) || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return fail(400, "Invalid document name");
  }

  const VentureDocumentsDir folder = TRY(venture_documents_dir(artifacts_root, project_id));
  const std::string target = TRY(free_name(db, folder, project_id, name));
  // This path is what the row stores, and resolve_managed_document_path later compares its parent
  // with the managed folder. Storing another form of it could make the document unreadable.
  const fs::path target_path = folder.path / target;
  auto created = create_file_in(folder.dir, target, 0666);
  if (!created)
    return std::unexpected(app_error_from_io(created.error(), path_to_text(target_path)));
  if (auto copied = copy_capped(source.get(), created->get(), target_path); !copied) {
    remove_copy(folder, target);
    return std::unexpected(std::move(copied).error());
  }
  // A write error may show up only at close, so it is checked before the row is inserted.
  // release() keeps the destructor from closing the descriptor a second time.
  if (::close(created->release()) != 0) {
    // Saved first, because the unlinkat inside remove_copy may change errno.
    const auto error = last_error();
    remove_copy(folder, target);
    return std::unexpected(app_error_from_io(error, path_to_text(target_path)));
  }
  // The row gets the stem of the chosen name, not of the stored one, so "Plan.pdf" kept as
  // "Plan-2.pdf" is still recorded as "Plan".
  auto document = db::insert_venture_document_row(db, project_id, split_name(name).stem,
                                                  path_to_text(target_path), doc_type);
  // Without its row the copy could not be reached through the program, yet it would go on holding
  // the name.
  if (!document) remove_copy(folder, target);
  return document;
}

// Turns a stored path back into a folder descriptor and a bare name. Only direct children of the
// project's own documents folder are accepted, so a row pointing elsewhere cannot lead a read or a
// delete out of it.
Result<ManagedDocument> resolve_managed_document_path(const fs::path& artifacts_root,
                                                      std::string_view project_id,
                                                      std::string_view stored_path) {
  VentureDocumentsDir folder = TRY(venture_documents_dir(artifacts_root, project_id));
  // Both sides are normalised before the parents are compared, so a difference in spelling alone
  // does not refuse a document.
  const fs::path path = normalize_path(fs::path(stored_path));
  const fs::path name = path.filename();
  if (!path.has_parent_path() || name.empty() || name == "." || name == ".." ||
      path.parent_path() != normalize_path(folder.path)) {
    return fail(403, "Document path is outside the managed venture directory");
  }
  struct stat info {};
  // A file that does not exist passes this check. Each caller then decides what that means:
  // reading reports an error, while deleting carries on.
  if (::fstatat(folder.dir.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return fail(403, "Managed venture documents cannot be symbolic links");
  }
  return ManagedDocument{std::move(folder), name.string()};
}

Result<VentureDocumentContent> read_venture_document(db::Db& db, const fs::path& artifacts_root,
                                                     const Environment& environment,
                                                     std::string_view project_id,
                                                     std::string_view id) {
  const db::VentureDocument document = TRY(stored_document(db, project_id, id));
  const ManagedDocument managed =
      TRY(resolve_managed_document_path(artifacts_root, project_id, document.path));
  const std::string shown = path_to_text(managed.folder.path / managed.name);
  const std::string extension = lower_extension(managed.name).value_or("");
  // The result is not checked yet, because a failed read is worded as a PDF problem in one branch
  // and as a plain file error in the other.
  auto bytes = read_file_beneath(managed.folder.dir, managed.name);

  VentureDocumentContent content;
  if (extension == "pdf") {
    if (!bytes) {
      return fail(400,
                  "Could not extract PDF text: " + app_error_from_io(bytes.error(), shown).message);
    }
    content.content = TRY(extract_pdf_text(environment, std::move(*bytes)));
    content.format = "pdf";
  } else {
    if (!bytes) return std::unexpected(app_error_from_io(bytes.error(), shown));
    // Text is returned as it is stored, without any conversion, so other encodings are refused
    // here.
    if (!is_valid_utf8(*bytes)) return fail(500, "File is not valid UTF-8: " + shown);
    content.content = std::move(*bytes);
    content.format = extension == "md" || extension == "markdown" ? "markdown" : "text";
  }
  // The limit counts characters and not bytes: "é" takes two bytes in UTF-8 but counts once. The
  // flag must be set before the text is cut, since the cut text no longer exceeds the limit.
  content.truncated = count_scalars(content.content) > kMaxDocumentContentChars;
  if (content.truncated) {
    content.content = std::string(prefix_within_scalars(content.content, kMaxDocumentContentChars));
  }
  return content;
}

Result<void> delete_venture_document(db::Db& db, const fs::path& artifacts_root,
                                     std::string_view project_id, std::string_view id) {
  const db::VentureDocument document = TRY(stored_document(db, project_id, id));
  const ManagedDocument managed =
      TRY(resolve_managed_document_path(artifacts_root, project_id, document.path));
  // The file goes before the row. If the row's deletion then fails, a second attempt finds the
  // file gone, accepts ENOENT and can still remove the row. In the other order a failed unlink
  // would leave a file that no row names.
  if (::unlinkat(managed.folder.dir.fd.get(), managed.name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(
        app_error_from_io(last_error(), path_to_text(managed.folder.path / managed.name)));
  }
  TRY(db::delete_venture_document_row(db, project_id, id));
  return {};
}

}  // namespace vorlik::services
