import { describe, expect, it } from "vitest";

import { gitStateLines, gitStateWord, gitTooltip, nextCompact, type GitStatus } from "./gitStatus";

const base: GitStatus = {
  isGit: true,
  branch: "feat/login",
  defaultBranch: "main",
  headSha: "0123456789abcdef",
  remoteHeadSha: null,
  dirty: false,
  ahead: 2,
  behind: 0,
  upstream: "origin/feat/login",
  published: true,
  refreshedAt: null,
  remoteFetchedAt: null,
  remoteFetchError: null,
  remote: { url: "git@github.com:acme/app.git", isGitHub: true },
  pullRequest: null,
  github: null,
};

describe("the git control in the thread header", () => {
  it.each<[string, Partial<GitStatus>, string]>([
    ["on the default branch", { branch: "main" }, "Create branch"],
    ["a GitHub branch without a pull request", {}, "Open PR"],
    ["an open pull request", { pullRequest: { number: 7, state: "open", merged: false } }, "PR #7"],
    [
      "a merged pull request",
      { pullRequest: { number: 7, state: "closed", merged: true } },
      "Merged #7",
    ],
    ["a remote elsewhere", { remote: { url: "/srv/git/app", isGitHub: false } }, "Git"],
    ["no remote", { remote: null }, "Git"],
  ])("%s reads %s", (_, change, word) => {
    expect(gitStateWord({ ...base, ...change })).toBe(word);
  });

  it("says why it is disabled, else names the branch and a dirty worktree", () => {
    expect(gitTooltip(base, true)).toBe("Git actions are paused while an agent is running");
    expect(gitTooltip({ ...base, dirty: true }, false)).toBe("feat/login — dirty worktree");
    expect(gitTooltip({ ...base, branch: null }, false)).toBe("detached");
  });

  it("turns compact under 160 pixels of room and grows back only from 216", () => {
    expect(nextCompact(false, 170)).toBe(false);
    expect(nextCompact(false, 159)).toBe(true);
    expect(nextCompact(true, 200)).toBe(true);
    expect(nextCompact(true, 216)).toBe(false);
  });

  it("lists the repository's state, unknowns spelled out", () => {
    expect(gitStateLines({ ...base, upstream: null, remote: null })).toEqual([
      "Ahead 2 / behind 0",
      "No upstream",
      "Remote none",
      "Head 0123456789ab",
      "Remote head unknown",
      "Synced not fetched",
    ]);
  });
});
