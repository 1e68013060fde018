import { describe, expect, it } from "vitest";

import type { GitState } from "../api/records";
import { gitStateLines, gitStateWord, gitTooltip, nextCompact } from "./gitStatus";

const pullRequest = (number: number, state: string, merged: boolean) => ({
  number,
  title: "Login",
  url: `https://github.com/acme/app/pull/${number}`,
  state,
  draft: false,
  merged,
  mergedAt: merged ? "2026-01-02T00:00:00.000Z" : null,
  headRefName: "feat/login",
  baseRefName: "main",
  headSha: "0123456789abcdef",
  author: null,
});
const remote = (url: string, isGitHub: boolean) => ({
  name: "origin",
  url,
  host: isGitHub ? "github.com" : null,
  owner: isGitHub ? "acme" : null,
  repo: isGitHub ? "app" : null,
  isGitHub,
});

const base: GitState = {
  path: "/src/app",
  isGit: true,
  branch: "feat/login",
  defaultBranch: "main",
  headSha: "0123456789abcdef",
  remoteHeadSha: null,
  dirty: false,
  ahead: 2,
  behind: 0,
  upstream: "origin/feat/login",
  hasUpstream: true,
  published: true,
  canPush: true,
  canPull: false,
  refreshedAt: "2026-01-01T09:05:00.000Z",
  remoteFetchedAt: null,
  remoteFetchError: null,
  remote: remote("git@github.com:acme/app.git", true),
  pullRequest: null,
  github: null,
};

describe("the git control in the thread header", () => {
  it.each<[string, Partial<GitState>, string]>([
    ["on the default branch", { branch: "main" }, "Create branch"],
    ["a GitHub branch without a pull request", {}, "Open PR"],
    ["an open pull request", { pullRequest: pullRequest(7, "open", false) }, "PR #7"],
    ["a merged pull request", { pullRequest: pullRequest(7, "closed", true) }, "Merged #7"],
    ["a remote elsewhere", { remote: remote("/srv/git/app", false) }, "Git"],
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
    const lines = gitStateLines({ ...base, upstream: null, remote: null });
    expect(lines.slice(0, 5)).toEqual([
      "Ahead 2 / behind 0",
      "No upstream",
      "Remote none",
      "Head 0123456789ab",
      "Remote head unknown",
    ]);
    // The snapshot's own time when no fetch ran, in the local clock.
    expect(lines[5]).toMatch(/^Synced \d/);
  });
});
