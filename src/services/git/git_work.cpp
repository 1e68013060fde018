/*
 * Carries out the branch, commit, push and pull requests by running git in the user's repository.
 * An operation reads a snapshot, refuses with a 4xx error when the state does not fit, runs its
 * git commands, and then reads the state again for its answer. TRY returns the first error at
 * once, so the order of the checks decides which message the user sees. What git itself refuses
 * comes back as a 500 with git's words.
 */
#include "services/git/git_work.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "core/text.hpp"
#include "services/git/branch_name.hpp"
#include "services/git/git_command.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {
namespace {

// Staging and committing run the user's hooks over the whole tree: 10 s is too short for them.
constexpr std::uint64_t kCommitTimeoutMs = 60000;

// For commands that run no long hooks; the caller picks the local or the remote time limit.
// Staging and committing go through git_holding_index instead.
Result<std::string> git(const GitWorkplace& place, const std::vector<std::string>& arguments,
                        std::uint64_t timeout_ms) {
  auto ran = run_git(place.environment, place.repository, arguments, timeout_ms);
  if (!ran) return std::unexpected(git_failure(ran.error()));
  return std::move(*ran);
}

// Callers pass the full ref, such as refs/heads/next or refs/remotes/origin/next, so that a local
// branch and origin's copy of it are told apart.
bool ref_exists(const GitWorkplace& place, const std::string& ref) {
  return show_ref_exists(place.environment, place.repository, ref);
}

// Callers ask for a refresh where the decision depends on origin, as in pushing and pulling, and
// do without it where local refs are enough.
Result<GitSnapshot> worktree_snapshot(const GitWorkplace& place, bool refresh) {
  GitSnapshot snapshot = take_snapshot(place, refresh);
  if (!snapshot.state.is_git)
    return std::unexpected(bad_request("Selected folder is not a Git worktree"));
  return snapshot;
}

// Called after git has succeeded, so it does not check is_git again: a finished change is not
// turned into an error here.
Result<GitState> refreshed(const GitWorkplace& place) {
  return take_snapshot(place, true).state;
}

// The fallback is only a name; callers still check which refs exist or let git refuse it.
std::string default_or_main(const GitState& state) {
  return state.default_branch.value_or("main");
}

// A git killed at its time limit leaves its index.lock, and every later git refuses to start
// until the user removes it: the failure says so.
Result<std::string> git_holding_index(const GitWorkplace& place,
                                      const std::vector<std::string>& arguments) {
  auto ran = run_git(place.environment, place.repository, arguments, kCommitTimeoutMs);
  if (ran) return std::move(*ran);
  AppError error = git_failure(ran.error());
  // A git that exits by itself removes its own lock, so only one that was stopped is worth the
  // extra lookup.
  if (!ran.error().exited_normally) {
    // Git is asked for the path because a linked worktree keeps its index elsewhere than in .git.
    // It must be absolute, as this process need not run inside the repository.
    auto lock =
        read_git_output(place.environment, place.repository,
                        {"rev-parse", "--path-format=absolute", "--git-path", "index.lock"});
    // The error_code overload makes a path that cannot be examined count as absent; the throwing
    // one would lose the git failure being reported.
    std::error_code missing;
    if (lock && std::filesystem::exists(*lock, missing)) {
      error.message += fmt::format(
          "; git left {} behind: remove it once no other git is running in this repository", *lock);
    }
  }
  return std::unexpected(std::move(error));
}

}  // namespace

AppError git_failure(const ProcessFailure& failure) {
  return AppError{500, shown_failure(failure)};
}

GitSnapshot take_snapshot(const GitWorkplace& place, bool refresh) {
  return git_status_snapshot(place.environment, place.api, place.repository, refresh);
}

Result<GitState> create_branch(const GitWorkplace& place, std::string_view requested) {
  const std::string name = TRY(validate_branch_name(requested));
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, false));
  // Checked ahead of the checkout to answer a 409 with the name, where git's own refusal would be
  // a 500.
  if (ref_exists(place, "refs/heads/" + name)) {
    return fail(409, fmt::format("Branch already exists: {}", name));
  }
  const std::string base = default_or_main(snapshot.state);
  // Prefers origin's copy, since the local default branch may be behind it. With default branch
  // main and a ref for origin/main, the start is origin/main; without that ref it is the local
  // main.
  const std::string start =
      ref_exists(place, "refs/remotes/origin/" + base) ? "origin/" + base : base;
  // Without --no-track, git would by default make origin's default branch the upstream of the new
  // branch, and pulls would then follow that branch.
  TRY(git(place, {"checkout", "-b", name, "--no-track", start}, git_local_timeout_ms));
  return refreshed(place);
}

Result<GitState> delete_branch(const GitWorkplace& place, std::string_view requested) {
  const std::string name = TRY(validate_branch_name(requested));
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, false));
  // Comes before the default branch check, so deleting main while on main asks for another
  // checkout first.
  if (snapshot.state.branch == name) {
    return std::unexpected(bad_request("Checkout another branch before deleting this one"));
  }
  if (snapshot.state.default_branch == name) {
    return std::unexpected(bad_request("Cannot delete the default branch"));
  }
  if (!ref_exists(place, "refs/heads/" + name)) {
    return fail(404, fmt::format("Local branch not found: {}", name));
  }
  // The small -d makes git refuse a branch whose commits are not merged; that refusal reaches the
  // user as a 500 and the branch stays.
  TRY(git(place, {"branch", "-d", name}, git_local_timeout_ms));
  return refreshed(place);
}

Result<GitState> checkout_default(const GitWorkplace& place) {
  // Refreshed so that a local branch made from origin below starts at its latest commit.
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, true));
  if (snapshot.state.dirty) {
    return std::unexpected(
        bad_request("Commit or discard local changes before checking out the default branch"));
  }
  const std::string target = default_or_main(snapshot.state);
  if (snapshot.state.branch != target) {
    // An existing local branch is checked out as it stands, even when it is behind origin;
    // pull_default brings it forward. If it exists only on origin, a local branch is created
    // there.
    if (ref_exists(place, "refs/heads/" + target)) {
      TRY(git(place, {"checkout", target}, git_local_timeout_ms));
    } else if (ref_exists(place, "refs/remotes/origin/" + target)) {
      TRY(git(place, {"checkout", "-b", target, "origin/" + target}, git_local_timeout_ms));
    } else {
      return std::unexpected(
          bad_request(fmt::format("Default branch not found locally or on origin: {}", target)));
    }
  }
  return refreshed(place);
}

Result<GitState> commit_changes(const GitWorkplace& place, std::string_view requested_message,
                                const std::optional<std::string>& branch_name) {
  // Only the ends are trimmed: the blank line between subject and body must survive for git to
  // tell them apart.
  const std::string message(trim(requested_message));
  if (message.empty()) return std::unexpected(bad_request("Commit message is required"));
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, false));
  if (!snapshot.state.dirty) return std::unexpected(bad_request("No local changes to commit"));
  if (!on_branch(snapshot.state)) {
    return std::unexpected(bad_request("Checkout or create a branch before committing"));
  }
  // A blank name means staying on the current branch, and so does the current branch's own name.
  if (branch_name && !trim(*branch_name).empty()) {
    const std::string name = TRY(validate_branch_name(*branch_name));
    if (name != snapshot.state.branch) {
      if (ref_exists(place, "refs/heads/" + name)) {
        return fail(409, fmt::format("Branch already exists: {}", name));
      }
      // Without a start point the branch begins at HEAD, so the uncommitted changes come along.
      // Nothing later undoes this: if staging or the commit fails, the user is left on the new
      // branch, and a retry with the same name carries on there.
      TRY(git(place, {"checkout", "-b", name}, git_local_timeout_ms));
    }
  }
  TRY(git_holding_index(place, {"add", "-A"}));
  // With --quiet, git diff exits 0 when nothing is staged and 1 when something is. As run_git
  // reports a non-zero exit as a failure, the "error" with code 1 is the case that goes on to
  // commit.
  auto staged = run_git(place.environment, place.repository, {"diff", "--cached", "--quiet"},
                        git_local_timeout_ms);
  // A dirty tree can still stage nothing, for example when git's line-ending conversion cancels
  // the only difference.
  if (staged) return std::unexpected(bad_request("No changes to commit after staging"));
  if (!staged.error().exited_normally || staged.error().exit_code != 1) {
    return std::unexpected(git_failure(staged.error()));
  }
  TRY(git_holding_index(place, {"commit", "-m", message}));
  return refreshed(place);
}

Result<GitState> push_branch(const GitWorkplace& place) {
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, true));
  const GitState& state = snapshot.state;
  if (!state.remote) return std::unexpected(bad_request("Selected Git repo has no origin remote"));
  if (!on_branch(state)) return std::unexpected(bad_request("Cannot push from a detached HEAD"));
  const std::string& branch = *state.branch;
  // Only an upstream configured on origin's branch of the same name takes a plain push; one the
  // snapshot merely derived from the remote-tracking ref is set up by this push.
  const auto configured =
      read_git_output(place.environment, place.repository,
                      {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  // A missing upstream leaves `configured` empty, which compares unequal and takes the other path.
  if (configured == "origin/" + branch) {
    TRY(git(place, {"push"}, git_remote_timeout_ms));
  } else {
    // The full destination ref lets git create the branch on origin without guessing what kind of
    // ref is meant, and -u records it as the upstream, so the next push can be plain.
    TRY(git(place, {"push", "-u", "origin", "HEAD:refs/heads/" + branch}, git_remote_timeout_ms));
  }
  return refreshed(place);
}

Result<GitState> pull_branch(const GitWorkplace& place) {
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, true));
  const GitState& state = snapshot.state;
  if (!on_branch(state)) return std::unexpected(bad_request("Cannot pull on a detached HEAD"));
  if (!state.remote) return std::unexpected(bad_request("Selected Git repo has no origin remote"));
  if (!state.upstream) {
    return std::unexpected(bad_request("Current branch has no upstream to pull from"));
  }
  if (state.dirty) {
    return std::unexpected(bad_request("Commit or discard local changes before pulling"));
  }
  const std::string& upstream = *state.upstream;
  // Split at the first slash, as branch names may hold more: "origin/feat/login" gives "origin"
  // and "feat/login". Without a slash the whole text is the remote and the branch is empty.
  const std::size_t slash = upstream.find('/');
  const std::string remote = upstream.substr(0, slash);
  const std::string remote_branch = slash == std::string::npos ? "" : upstream.substr(slash + 1);
  // Both names come from the repository's own configuration, and git pull hands its repository
  // argument on to fetch as an option when it reads as one, even after "--".
  if (remote.starts_with('-') || remote_branch.starts_with('-')) {
    return std::unexpected(
        bad_request(fmt::format("Upstream is not a remote branch: {}", upstream)));
  }
  // With --ff-only, diverged histories make git fail and leave HEAD where it was, so a pull never
  // creates a merge commit.
  TRY(git(place, {"pull", "--ff-only", remote, remote_branch}, git_remote_timeout_ms));
  return refreshed(place);
}

Result<GitState> pull_default(const GitWorkplace& place) {
  const GitSnapshot snapshot = TRY(worktree_snapshot(place, true));
  const GitState& state = snapshot.state;
  if (state.dirty) {
    return std::unexpected(bad_request("Commit or discard local changes before pulling"));
  }
  const std::string target = default_or_main(state);
  // The pull below advances whatever branch is checked out, so being on another one would bring
  // the default branch's commits into it.
  if (state.branch != target) {
    return std::unexpected(bad_request(fmt::format("Checkout {} before pulling latest", target)));
  }
  if (!state.remote) return std::unexpected(bad_request("Selected Git repo has no origin remote"));
  TRY(git(place, {"pull", "--ff-only", "origin", target}, git_remote_timeout_ms));
  return refreshed(place);
}

}  // namespace vorlik::services
