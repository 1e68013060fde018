#include "agent/changes/change_tracker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "agent/changes/committed_contents.hpp"
#include "core/log.hpp"
#include "core/threads.hpp"
#include "db/repos/thread_changes.hpp"

namespace vorlik::agent {
namespace {

const std::vector<std::string> kStatusArguments = {"status", "--porcelain=v1", "-uall", "-z"};

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<std::string> git_line(const TrackerGit& git, const std::vector<std::string>& args) {
  auto output = git_output(git, args);
  if (!output) return std::nullopt;
  return without_line_end(std::move(*output));
}

// None outside a work tree.
std::optional<ChangeBaseline> git_baseline(const TrackerGit& git) {
  GitBaseline baseline;
  std::error_code ignored;
  if (!std::filesystem::exists(git.root / ".git", ignored)) {
    auto inside = git_line(git, {"rev-parse", "--is-inside-work-tree"});
    if (!inside || *inside != "true") return std::nullopt;
    // Status paths are relative to the top of the work tree; without knowing where the root
    // sits in it they cannot be mapped to the root's files.
    auto prefix = git_line(git, {"rev-parse", "--show-prefix"});
    if (!prefix) return std::nullopt;
    baseline.prefix = std::move(*prefix);
  }
  // Asked together: each git started costs more than its answer, and the model is not asked
  // before the baseline stands.
  std::optional<std::string> status;
  const auto ask = [&](std::size_t question) {
    if (question == 0) {
      baseline.head = git_line(git, {"rev-parse", "HEAD"});
    } else {
      status = git_output(git, kStatusArguments);
    }
  };
  if (!run_in_parallel("change-baseline", 2, ask)) {
    ask(0);
    ask(1);
  }
  if (!status) {
    log_line("changeTracker", "git status failed before the run; file changes not recorded");
    return UnknownBaseline{};
  }
  baseline.status = parse_porcelain_status(*status, git.root, baseline.prefix);
  const auto folder = open_project_folder(git.root);
  for (const auto& [path, entry] : baseline.status) {
    baseline.snapshots.emplace(path, capture_file_snapshot(folder, path));
  }
  return baseline;
}

NonGitBaseline non_git_baseline(const std::filesystem::path& root, std::size_t cap) {
  auto scan = scan_tree_stamps(root, cap);
  if (scan.capped) log_line("changeTracker", "non-git baseline scan capped at {} entries", cap);
  return NonGitBaseline{std::move(scan.files)};
}

std::string status_from_presence(const FileSnapshot& before, const FileSnapshot& after) {
  if (before.missing && !after.missing) return "added";
  if (!before.missing && after.missing) return "deleted";
  return "modified";
}

// Rows are written a batch at a time, each batch in one transaction on a thread of its own while
// the files of the next one are read. A batch ends at a number of rows, or where its texts pass a
// bound, so that at most two batches are held however many large files a run changed.
constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kBatchTextBytes = 16 << 20;

using ChangeBatch = std::vector<db::NewThreadChange>;

void write_batch(db::Db& db, const ChangeBatch& rows) {
  if (auto written = db::replace_thread_change_rows(db, rows); !written) {
    log_line("changeTracker", "failed to persist {} file changes: {}", rows.size(),
             written.error().message);
  }
}

class ChangeWriter {
 public:
  explicit ChangeWriter(const ChangeTracker& tracker) : tracker_(tracker) {}

  void add(const std::string& path, const std::string& change_status, FileSnapshot before,
           FileSnapshot after) {
    const auto size = [](const FileSnapshot& snapshot) {
      return snapshot.text ? snapshot.text->size() : 0;
    };
    text_bytes_ += size(before) + size(after);
    rows_.push_back(db::NewThreadChange{.thread_id = tracker_.thread_id,
                                        .run_id = tracker_.run_id,
                                        .file_path = path,
                                        .change_status = change_status,
                                        .before_content = std::move(before.text),
                                        .after_content = std::move(after.text),
                                        .before_missing = before.missing,
                                        .truncated = before.truncated || after.truncated,
                                        .binary = before.binary || after.binary});
    if (rows_.size() >= kBatchRows || text_bytes_ >= kBatchTextBytes) send();
  }

  // Writes what is left and returns once every row is written.
  void finish() {
    send();
    wait();
  }

 private:
  void send() {
    if (rows_.empty()) return;
    // Batches are written in their order: the one before must be done.
    wait();
    auto batch = std::make_shared<const ChangeBatch>(std::exchange(rows_, {}));
    text_bytes_ = 0;
    auto thread =
        start_thread("change-rows", [db = tracker_.db, batch] { write_batch(*db, *batch); });
    if (thread) {
      writing_ = std::move(*thread);
    } else {
      write_batch(*tracker_.db, *batch);
    }
  }

  void wait() {
    if (writing_.joinable()) writing_.join();
  }

  const ChangeTracker& tracker_;
  ChangeBatch rows_;
  std::size_t text_bytes_ = 0;
  std::jthread writing_;
};

// Paths git lists only as untracked while HEAD has not moved: not in the index and, since a path
// of HEAD missing from the index is listed as deleted too, not in the baseline commit either.
// Their before-state is known to be missing without asking git once per path.
std::set<std::string> untracked_only(const ChangeTracker& tracker, const GitBaseline& baseline,
                                     const std::vector<PorcelainRecord>& records) {
  std::set<std::string> untracked;
  if (!baseline.head || git_line(tracker.git, {"rev-parse", "HEAD"}) != baseline.head) {
    return untracked;
  }
  std::set<std::string> indexed;
  for (const auto& record : records) {
    (record.entry.code == "??" ? untracked : indexed).insert(record.path);
  }
  for (const auto& path : indexed) untracked.erase(path);
  return untracked;
}

void record_git_changes(const ChangeTracker& tracker, const GitBaseline& baseline) {
  auto output = git_output(tracker.git, kStatusArguments);
  if (!output) {
    // An empty after-status would report every path that was dirty before as changed.
    log_line("changeTracker", "git status failed after the run; file changes not recorded");
    return;
  }
  const auto records = parse_porcelain_records(*output, tracker.git.root, baseline.prefix);
  const auto after_status = status_by_path(records);
  std::set<std::string> paths;
  for (const auto& [path, entry] : baseline.status) paths.insert(path);
  for (const auto& [path, entry] : after_status) paths.insert(path);
  // Asked only for a path the baseline did not capture: a run that left a clean tree clean, the
  // common answer in words, ends without starting another git.
  const bool uncaptured = std::ranges::any_of(
      paths, [&](const std::string& path) { return !baseline.snapshots.contains(path); });
  const auto not_committed =
      uncaptured ? untracked_only(tracker, baseline, records) : std::set<std::string>{};

  // Clean at the baseline and not new: what the path held then is what the commit holds.
  const auto from_commit = [&](const std::string& path) {
    return !baseline.snapshots.contains(path) && !not_committed.contains(path);
  };
  std::vector<std::string> committed_paths;
  std::ranges::copy_if(paths, std::back_inserter(committed_paths), from_commit);
  CommittedContents committed(tracker.git, baseline.head, baseline.prefix,
                              std::move(committed_paths));

  const auto folder = open_project_folder(tracker.git.root);
  ChangeWriter writer(tracker);
  for (const auto& path : paths) {
    FileSnapshot before = from_commit(path)                   ? committed.next()
                          : baseline.snapshots.contains(path) ? baseline.snapshots.at(path)
                                                              : missing_snapshot();
    FileSnapshot after = capture_file_snapshot(folder, path);
    const auto before_entry = baseline.status.find(path);
    const auto after_entry = after_status.find(path);
    const std::string before_code =
        before_entry != baseline.status.end() ? before_entry->second.code : "";
    const std::string after_code =
        after_entry != after_status.end() ? after_entry->second.code : "";
    if (before_code == after_code && before.fingerprint == after.fingerprint) continue;
    const std::string status = after_entry != after_status.end()
                                   ? after_entry->second.kind
                                   : status_from_presence(before, after);
    writer.add(path, status, std::move(before), std::move(after));
  }
  writer.finish();
}

void record_non_git_changes(const ChangeTracker& tracker, const NonGitBaseline& baseline,
                            const std::map<std::string, FileSnapshot>& touched) {
  const auto folder = open_project_folder(tracker.git.root);
  ChangeWriter writer(tracker);
  std::set<std::string> recorded;
  for (const auto& [path, before] : touched) {
    FileSnapshot after = capture_file_snapshot(folder, path);
    if (before.fingerprint == after.fingerprint) continue;
    writer.add(path, status_from_presence(before, after), before, std::move(after));
    recorded.insert(path);
  }
  // A touched file whose content looks unchanged may have been written before the tool use was
  // seen; the metadata comparison still catches that.
  auto scan = scan_tree_stamps(tracker.git.root, tracker.scan_cap);
  if (scan.capped) log_line("changeTracker", "non-git scan capped at {} entries", tracker.scan_cap);
  std::set<std::string> paths;
  for (const auto& [path, stamp] : baseline.files) paths.insert(path);
  for (const auto& [path, stamp] : scan.files) paths.insert(path);

  for (const auto& path : paths) {
    if (recorded.contains(path)) continue;
    const auto before = baseline.files.find(path);
    const auto after = scan.files.find(path);
    const bool was = before != baseline.files.end();
    const bool is = after != scan.files.end();
    if (was && is && before->second == after->second) continue;
    const std::string status = !is ? "deleted" : !was ? "added" : "modified";
    // The scan keeps no content, so the before-state is unknown.
    writer.add(path, status, missing_snapshot(), capture_file_snapshot(folder, path));
  }
  writer.finish();
}

}  // namespace

std::shared_ptr<ChangeTracker> capture_change_baseline(std::string thread_id, std::string run_id,
                                                       std::filesystem::path root,
                                                       std::shared_ptr<db::Db> db,
                                                       Environment login_env,
                                                       ChangeTrackerOptions options) {
  auto tracker = std::make_shared<ChangeTracker>();
  tracker->thread_id = std::move(thread_id);
  tracker->run_id = std::move(run_id);
  tracker->git = tracker_git(std::move(root), login_env, options.git_timeout);
  tracker->db = std::move(db);
  tracker->scan_cap = options.scan_cap;
  if (auto git = git_baseline(tracker->git)) {
    tracker->state.baseline = std::move(*git);
  } else {
    tracker->state.baseline = non_git_baseline(tracker->git.root, options.scan_cap);
  }
  return tracker;
}

void observe_tool_use(ChangeTracker& tracker, std::string_view tool_name, const json& input) {
  std::lock_guard lock(tracker.mutex);
  if (!std::holds_alternative<NonGitBaseline>(tracker.state.baseline)) return;
  for (auto& path : tool_use_paths(tracker.git.root, tool_name, input)) {
    if (tracker.state.touched.contains(path)) continue;
    auto snapshot = capture_file_snapshot(tracker.git.root, path);
    tracker.state.touched.emplace(std::move(path), std::move(snapshot));
  }
}

void record_run_changes(ChangeTracker& tracker) {
  TrackerState taken;
  {
    std::lock_guard lock(tracker.mutex);
    if (tracker.state.finished) return;
    taken = std::exchange(tracker.state, TrackerState{});
    tracker.state.finished = true;
  }
  if (const auto* git = std::get_if<GitBaseline>(&taken.baseline)) {
    record_git_changes(tracker, *git);
  } else if (const auto* files = std::get_if<NonGitBaseline>(&taken.baseline)) {
    record_non_git_changes(tracker, *files, taken.touched);
  }
}

}  // namespace vorlik::agent
