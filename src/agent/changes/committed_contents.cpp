/*
 * Answers a fixed list of paths, in order, with snapshots of what one commit held. The first call
 * to `next` resolves every path to a blob id by walking trees, and later calls only send blob
 * questions and read the answers in the same order. Both phases share one reader, so each question
 * sent must be matched by exactly one answer read. Once `failed_` is set the reader is left alone
 * and paths go through `shown`.
 */
#include "agent/changes/committed_contents.hpp"

#include <fmt/format.h>

namespace vorlik::agent {
namespace {

// Raw tree objects store the mode without a leading zero, unlike the "040000" that git prints.
constexpr std::string_view kFolderMode = "40000";
// Questions asked ahead of the answer being read: enough to keep git busy, few enough that they
// always fit in the pipe.
constexpr std::size_t kAskedAhead = 64;

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += digits[value >> 4];
    out += digits[value & 0x0f];
  }
  return out;
}

// "a/b/c" gives {"a/b", "c"}; "c" gives {"", "c"}, where the empty folder stands for the top tree.
std::pair<std::string, std::string> split_last(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

CommittedContents::CommittedContents(const TrackerGit& git, std::optional<std::string> commit,
                                     std::string prefix, std::vector<std::string> paths)
    : git_(git), commit_(std::move(commit)), prefix_(std::move(prefix)), paths_(std::move(paths)) {}

// Entries are "<mode> <name>\0<raw id>", the id as long as the commit's own in bytes.
std::optional<CommittedContents::Tree> CommittedContents::read_tree(const std::string& name) {
  std::string raw;
  reader_->ask(name);
  const auto outcome = reader_->answer("tree", [&](std::string_view bytes) { raw.append(bytes); });
  // A missing object is an ordinary "no such tree"; only a failed read gives up on the reader.
  if (outcome == GitObjectReader::Outcome::failed) failed_ = true;
  if (outcome != GitObjectReader::Outcome::found) return std::nullopt;
  // Two hex digits per byte: a 40-digit commit id means 20 raw bytes, a 64-digit one 32.
  const std::size_t id_bytes = commit_->size() / 2;
  Tree entries;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t space = raw.find(' ', at);
    const std::size_t end = raw.find('\0', space);
    if (space == std::string::npos || end == std::string::npos || end + 1 + id_bytes > raw.size()) {
      failed_ = true;
      return std::nullopt;
    }
    const std::string_view mode(raw.data() + at, space - at);
    entries.insert_or_assign(raw.substr(space + 1, end - space - 1),
                             Entry{mode == kFolderMode, hex({raw.data() + end + 1, id_bytes})});
    // For "40000 src" with 20-byte ids, the space is at 5, the NUL at 9, and the next entry starts
    // at 30.
    at = end + 1 + id_bytes;
  }
  return entries;
}

// Recurses towards the top, so "a/b" first needs "a", which needs "". Returned pointers stay good
// while `trees_` grows, because an unordered_map does not move its elements.
const CommittedContents::Tree* CommittedContents::tree(const std::string& folder) {
  if (auto known = trees_.find(folder); known != trees_.end()) {
    return known->second ? &*known->second : nullptr;
  }
  std::optional<Tree> found;
  if (folder.empty()) {
    found = read_tree(*commit_ + "^{tree}");
  } else {
    const auto [parent, name] = split_last(folder);
    const Tree* above = tree(parent);
    if (above != nullptr) {
      auto entry = above->find(name);
      if (entry != above->end() && entry->second.folder) found = read_tree(entry->second.id);
    }
  }
  // Not remembered, so an empty entry in `trees_` always means the commit has no such folder.
  if (failed_) return nullptr;
  auto& kept = trees_[folder] = std::move(found);
  return kept ? &*kept : nullptr;
}

std::optional<std::string> CommittedContents::blob_id(const std::string& path) {
  const auto [folder, name] = split_last(prefix_ + path);
  const Tree* entries = tree(folder);
  if (entries == nullptr) return std::nullopt;
  auto entry = entries->find(name);
  if (entry == entries->end() || entry->second.folder) return std::nullopt;
  return entry->second.id;
}

// Trees first, while no blob is asked for, so their answers come back alone.
void CommittedContents::start() {
  reader_.emplace(git_);
  blobs_.reserve(paths_.size());
  for (const auto& path : paths_) {
    // Leaves `blobs_` shorter than `paths_`, so `next` has to check `failed_` before indexing it.
    if (failed_) return;
    blobs_.push_back(blob_id(path));
  }
}

FileSnapshot CommittedContents::shown(std::string_view path) const {
  SnapshotBuilder builder;
  // "./" reads the path relative to the root, wherever the root sits in the work tree.
  const bool read = stream_git(git_, {"show", fmt::format("{}:./{}", *commit_, path)},
                               [&](std::string_view bytes) { builder.add(bytes); });
  return read ? std::move(builder).finish() : missing_snapshot();
}

FileSnapshot CommittedContents::next() {
  const std::size_t at = answered_++;
  if (at >= paths_.size() || !commit_) return missing_snapshot();
  if (!reader_) start();
  if (failed_) return shown(paths_[at]);
  // The first call covers indexes 0 to 64, and each later one adds one more. A path without a blob
  // takes a place in the window but sends no question.
  for (; asked_ < paths_.size() && asked_ <= at + kAskedAhead; ++asked_) {
    if (blobs_[asked_]) reader_->ask(*blobs_[asked_]);
  }
  // Nothing was asked for this path, so reading an answer here would take the one meant for a
  // later path.
  if (!blobs_[at]) return missing_snapshot();
  SnapshotBuilder builder;
  switch (reader_->answer("blob", [&](std::string_view bytes) { builder.add(bytes); })) {
    case GitObjectReader::Outcome::found:
      return std::move(builder).finish();
    case GitObjectReader::Outcome::missing:
      return missing_snapshot();
    case GitObjectReader::Outcome::failed:
      break;
  }
  // The partly filled builder is dropped and this same path is read afresh.
  failed_ = true;
  return shown(paths_[at]);
}

}  // namespace vorlik::agent
