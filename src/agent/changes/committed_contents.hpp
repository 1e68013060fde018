#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/changes/file_snapshot.hpp"
#include "agent/changes/tracker_git.hpp"

namespace vorlik::agent {

// What paths held in one commit, read through a single `git cat-file --batch`. Each folder's tree
// is read once, then the files' blobs are asked for a window ahead of the one being read, so a
// path costs neither a walk from the commit nor a wait for git. Should that git fail, each later
// path is asked of a `git show` of its own.
class CommittedContents {
 public:
  // `commit` is a full object id (none before the first commit); `prefix` is where the root
  // sits in its work tree ("" at the top, else "sub/dir/"); `paths` (relative to the root) are
  // the ones `next` will answer for, in that order.
  CommittedContents(const TrackerGit& git, std::optional<std::string> commit, std::string prefix,
                    std::vector<std::string> paths);

  // The next path as the commit holds it; missing when it holds none.
  FileSnapshot next();

 private:
  struct Entry {
    bool folder = false;
    std::string id;
  };
  using Tree = std::unordered_map<std::string, Entry>;

  void start();
  // The entries of `folder` ("" for the top, else "a/b"); none when the commit has no such
  // folder or the batch failed.
  const Tree* tree(const std::string& folder);
  std::optional<Tree> read_tree(const std::string& name);
  // The blob of `path`, none when the commit holds no file there.
  std::optional<std::string> blob_id(const std::string& path);
  FileSnapshot shown(std::string_view path) const;

  const TrackerGit& git_;
  std::optional<std::string> commit_;
  std::string prefix_;
  std::vector<std::string> paths_;
  // Per path, once started: its blob.
  std::vector<std::optional<std::string>> blobs_;
  std::size_t answered_ = 0;
  std::size_t asked_ = 0;
  std::optional<GitObjectReader> reader_;
  bool failed_ = false;
  std::unordered_map<std::string, std::optional<Tree>> trees_;
};

}  // namespace vorlik::agent
