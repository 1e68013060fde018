#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "agent/changes/change_paths.hpp"
#include "agent/changes/file_snapshot.hpp"
#include "agent/changes/tracker_git.hpp"
#include "agent/changes/tree_stamps.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "db/db.hpp"

namespace vorlik::agent {

struct ChangeTrackerOptions {
  // Each git command's bound.
  std::chrono::milliseconds git_timeout{8000};
  std::size_t scan_cap = kTreeScanCap;
};

// The working folder is (inside) a git work tree: the status and content of every path git lists.
struct GitBaseline {
  std::optional<std::string> head;
  // Where the root sits in its work tree ("" at the top, else "sub/dir/").
  std::string prefix;
  std::map<std::string, GitStatusEntry> status;
  std::map<std::string, FileSnapshot> snapshots;
};

// Anywhere else: the metadata of the folder's files.
struct NonGitBaseline {
  std::unordered_map<std::string, FileStamp> files;
};

// A work tree whose status could not be read before the run: nothing tells the run's changes
// from the user's earlier edits, so none are recorded.
struct UnknownBaseline {};

using ChangeBaseline = std::variant<NonGitBaseline, GitBaseline, UnknownBaseline>;

struct TrackerState {
  ChangeBaseline baseline;
  // Non-git mode: the first state seen of each file a tool named.
  std::map<std::string, FileSnapshot> touched;
  bool finished = false;
};

// Records which files of a run's working folder the run added, modified or deleted, as
// `thread_changes` rows. Shared by the run task and the run's reducer.
struct ChangeTracker {
  std::string thread_id;
  std::string run_id;
  TrackerGit git;
  std::shared_ptr<db::Db> db;
  std::size_t scan_cap = kTreeScanCap;

  // Taken by tool observations (capturing files while held) and by the recording (only to take
  // the state out).
  std::mutex mutex;
  TrackerState state;
};

// Never fails: a git or file-system failure only makes the baseline smaller.
std::shared_ptr<ChangeTracker> capture_change_baseline(std::string thread_id, std::string run_id,
                                                       std::filesystem::path root,
                                                       std::shared_ptr<db::Db> db,
                                                       Environment login_env,
                                                       ChangeTrackerOptions options = {});

// Non-git mode only: remembers the before-state of the files a tool call names.
void observe_tool_use(ChangeTracker& tracker, std::string_view tool_name, const json& input);

// Compares against the baseline and writes one row per changed path; works once per tracker.
// Failures are reported on standard error, never returned.
void record_run_changes(ChangeTracker& tracker);

}  // namespace vorlik::agent
