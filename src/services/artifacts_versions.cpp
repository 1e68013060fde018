/*
 * Finds the artifacts that a run added or changed and records them in the database. A snapshot
 * hashes each scanned artifact from its sorted file list; after the run a second snapshot is
 * compared by key with the one the caller took before it. A new or different digest leads to an
 * artifact row, a stored text for versioned kinds, and a thread link, in that order. A read
 * failure in one artifact skips that artifact, while a failure of the folder scan, the title read
 * or the database ends the recording with an empty answer.
 */
#include "services/artifacts_versions.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/artifact_versions.hpp"
#include "services/artifact_files.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

using EvpContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Call this straight after the failing system call, because a later library call may overwrite
// `errno`.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Feeds one file of the artifact at `artifact`: its path inside the artifact, length, bytes.
Result<void> hash_file(EVP_MD_CTX* context, const ArtifactsDir& project, std::string_view artifact,
                       const fs::path& file) {
  // Only the hashed name is decoded lossily. The open below uses the native bytes, so a name that
  // is not valid UTF-8 still leads to its file.
  const std::string relative_text = decode_utf8_lossy(file.native());
  EVP_DigestUpdate(context, relative_text.data(), relative_text.size());

  // An empty path means the artifact is itself the file. Joining it anyway would turn "specs/a.md"
  // into "specs/a.md/", which names a folder.
  const std::string relative =
      file.empty() ? std::string(artifact) : std::string(artifact) + "/" + file.native();
  auto opened = open_file_beneath(project.dir, relative);
  if (!opened) return std::unexpected(artifact_file_error(project, opened.error(), relative));
  // The length marks where this file's bytes end and the next file's path begins, so bytes moved
  // across that border change the digest. Low byte first, a 3-byte file gives 03 followed by seven
  // zeros, whatever the machine's own byte order.
  std::array<unsigned char, 8> length{};
  auto size = static_cast<std::uint64_t>(opened->info.st_size);
  for (auto& byte : length) {
    byte = static_cast<unsigned char>(size & 0xff);
    size >>= 8;
  }
  EVP_DigestUpdate(context, length.data(), length.size());

  std::array<char, 256 * 1024> buffer;
  // A read may return fewer bytes than asked, so exactly `n` bytes are hashed and only 0 ends the
  // file. An interrupted read is simply repeated.
  for (;;) {
    const ssize_t n = ::read(opened->fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(artifact_file_error(project, last_error(), relative));
    if (n == 0) return {};
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
  }
}

// The regular files below an open folder of an artifact, as paths under `prefix`.
FsResult<void> collect_below(const ConfinedDir& folder, const fs::path& prefix,
                             std::vector<fs::path>& files) {
  auto entries = list_folder(folder.fd.get());
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    // A link adds neither its name nor its target to the digest, so adding or retargeting one does
    // not count as a change.
    if (entry.kind == EntryKind::link) continue;
    if (entry.kind == EntryKind::file) {
      files.push_back(prefix / entry.name);
      continue;
    }
    // A folder, or something that cannot be listed and so makes the artifact unreadable.
    auto inner = open_dir_beneath(folder, entry.name);
    // One unreadable subfolder ends the whole walk, since a digest over a partial list would pass
    // for a complete one. `inner` stays open while its subtree is walked, so each nesting level
    // holds a descriptor.
    if (!inner) return std::unexpected(inner.error());
    auto below = collect_below(*inner, prefix / entry.name, files);
    if (!below) return below;
  }
  return {};
}

std::string hex(const unsigned char* data, unsigned size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // The high half of each byte comes first: 0xab gives index 10, then 11, and so "ab".
  for (unsigned i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0f];
  }
  return out;
}

std::pair<std::string, std::string> split_key(const std::string& key) {
  // The split is at the first colon, so a slug may hold colons of its own: "file:a:b" gives "file"
  // and "a:b".
  const auto colon = key.find(':');
  return {key.substr(0, colon), key.substr(colon + 1)};
}

// Row, version and link of one changed artifact; `content` only for versioned kinds.
Result<RunArtifactRecord> attribute(const RecordRunArtifactsInput& input, const std::string& kind,
                                    const std::string& slug,
                                    const std::optional<std::string>& content) {
  // The title is read before the first write, so a failure here leaves no row behind. The upsert
  // must then precede the other two writes, which both need `row.id`.
  std::string title = TRY(read_artifact_title(input.root, input.project_id, kind, slug));
  const db::Artifact row = TRY(db::upsert_artifact_row(
      *input.db, {input.project_id, kind, slug, title, input.thread_id, input.run_id}));
  if (content) {
    TRY(db::insert_artifact_version_row(*input.db,
                                        {row.id, input.thread_id, input.run_id, *content}));
  }
  TRY(db::link_thread_artifact_row(*input.db, input.thread_id, row.id));
  return RunArtifactRecord{kind, slug, std::move(title)};
}

}  // namespace

bool is_versioned_kind(std::string_view kind) {
  return kind != "image" && artifact_kind_extension(kind).has_value();
}

FsResult<std::vector<fs::path>> collect_artifact_files(const ConfinedDir& project,
                                                       std::string_view artifact) {
  auto opened = open_entry_beneath(project, artifact);
  if (!opened) return std::unexpected(opened.error());
  // The type comes from the opened entry itself. A lone file answers with one empty path, which
  // `hash_file` takes as the artifact's own path.
  if (S_ISREG(opened->info.st_mode)) return std::vector<fs::path>{fs::path()};
  if (!S_ISDIR(opened->info.st_mode)) {
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  std::vector<fs::path> files;
  // The descriptor moves into the root of the walk, so the folder listed is the very one whose
  // type was just checked.
  auto collected = collect_below(ConfinedDir{std::move(opened->fd), project.links}, {}, files);
  if (!collected) return std::unexpected(collected.error());
  // Folder listings come in no fixed order, and without sorting the same files could hash
  // differently. Paths compare by component, so "a/b" precedes "a.txt", although plain text order
  // would put "a.txt" first.
  std::ranges::stable_sort(files);
  return files;
}

Result<std::string> artifact_digest(const ArtifactsDir& project, std::string_view artifact) {
  auto files = collect_artifact_files(project.dir, artifact);
  if (!files) return std::unexpected(artifact_file_error(project, files.error(), artifact));
  // The context is owned here, so the early returns from the loop below free it too.
  EvpContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail(500, "Cannot start a SHA-256 digest");
  }
  for (const auto& file : *files) TRY(hash_file(context.get(), project, artifact, file));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  // `size` becomes 32 for SHA-256, which makes 64 hex digits; the rest of the buffer is not used.
  EVP_DigestFinal_ex(context.get(), digest.data(), &size);
  return hex(digest.data(), size);
}

Result<ArtifactSnapshot> snapshot_artifacts(const fs::path& root, std::string_view project_id) {
  const auto scanned = TRY(scan_artifact_files(root, project_id));
  const ArtifactsDir project = TRY(open_artifacts_dir(root, project_id));
  ArtifactSnapshot snapshot;
  for (const auto& artifact : scanned) {
    std::string key = artifact_key(artifact.kind, artifact.slug);
    // Inside the lambda, `TRY` returns from the lambda alone. A failing artifact thus becomes a
    // value to note below instead of ending the snapshot.
    auto digest = [&]() -> Result<std::string> {
      return artifact_digest(project, TRY(artifact_relative_path(artifact.kind, artifact.slug)));
    }();
    if (digest) {
      snapshot.digests.emplace(std::move(key), std::move(*digest));
    } else {
      snapshot.unreadable.emplace_back(std::move(key), std::move(digest.error().message));
    }
  }
  return snapshot;
}

std::vector<RunArtifactRecord> record_run_artifact_versions(const RecordRunArtifactsInput& input) {
  // Without an earlier snapshot every existing artifact would look new and be credited to this
  // run.
  if (!input.before) return {};
  auto after = snapshot_artifacts(input.root, input.project_id);
  if (!after) {
    log_line("artifacts", "failed to index run artifacts: {}", after.error().message);
    return {};
  }
  for (const auto& [key, why] : after->unreadable) {
    log_line("artifacts", "skipped unreadable artifact {}: {}", debug_quote(key), why);
  }
  std::vector<RunArtifactRecord> records;
  // Only the later snapshot is walked, so a deleted artifact yields no record. One that was
  // unreadable before the run and is readable now has no earlier digest and counts as changed. The
  // map's order makes the records come out sorted by key.
  for (const auto& [key, digest] : after->digests) {
    const auto before = input.before->digests.find(key);
    if (before != input.before->digests.end() && before->second == digest) continue;
    const auto [kind, slug] = split_key(key);
    // The text is read before anything is written, so an unreadable artifact leaves no trace.
    std::optional<std::string> content;
    if (is_versioned_kind(kind)) {
      auto text = [&]() -> Result<std::string> {
        const ArtifactsDir project = TRY(open_artifacts_dir(input.root, input.project_id));
        return read_artifact_text(project, TRY(artifact_relative_path(kind, slug)));
      }();
      if (!text) {
        log_line("artifacts", "skipped unreadable artifact {}: {}", debug_quote(key),
                 text.error().message);
        continue;
      }
      content = std::move(*text);
    }
    auto record = attribute(input, kind, slug, content);
    if (!record) {
      log_line("artifacts", "failed to index run artifacts: {}", record.error().message);
      // Artifacts already attributed in this loop are dropped from the answer as well, so an empty
      // list does not prove that nothing was written.
      return {};
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace vorlik::services
