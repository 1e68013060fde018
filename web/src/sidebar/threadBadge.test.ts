import { describe, expect, it } from "vitest";

import type { BranchItem, Thread } from "../api/records";
import { relativeTime } from "./relativeTime";
import { groupThreads, threadBadge } from "./threadBadge";

const thread = (fields: Partial<Thread> = {}): Thread => ({
  id: "t1",
  projectId: "p1",
  title: "Fix login",
  kind: "build",
  flowId: null,
  session: null,
  folderId: null,
  archived: false,
  branchName: null,
  autoTitleGeneratedAt: null,
  titleManuallyEdited: false,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  ...fields,
});

const branch = (fields: Partial<BranchItem>): BranchItem => ({
  name: "feat",
  isCurrent: false,
  isDefault: false,
  exists: true,
  pullRequest: null,
  ...fields,
});
const pr = (state: "open" | "closed", draft = false, merged = false) => ({
  number: 7,
  title: "Fix login",
  url: "https://github.com/acme/app/pull/7",
  state,
  draft,
  merged,
  mergedAt: merged ? "2026-01-02T00:00:00Z" : null,
  headRefName: "feat",
  baseRefName: "main",
  headSha: "0123456789abcdef",
  author: null,
});
const chat = {
  provider: "claude" as const,
  model: "",
  effort: null,
  fast: false,
  role: "assistant",
};

describe("thread icon and branch text", () => {
  it.each([
    ["product design", thread({ kind: "product-design" }), [], "pen", null],
    ["chat", thread({ session: chat }), [], "chat", null],
    ["chat with a flow is a build", thread({ session: chat, flowId: "f" }), [], "build", null],
    [
      "merged",
      thread({ branchName: "feat" }),
      [branch({ pullRequest: pr("closed", false, true) })],
      "merge",
      "feat — PR #7 merged",
    ],
    [
      "open",
      thread({ branchName: "feat" }),
      [branch({ pullRequest: pr("open") })],
      "pull-request",
      "feat — PR #7 open",
    ],
    [
      "draft",
      thread({ branchName: "feat" }),
      [branch({ pullRequest: pr("open", true) })],
      "pull-request-draft",
      "feat — PR #7 (draft)",
    ],
    [
      "closed",
      thread({ branchName: "feat" }),
      [branch({ pullRequest: pr("closed") })],
      "pull-request-closed",
      "feat — PR #7 closed",
    ],
    ["no PR", thread({ branchName: "feat" }), [branch({})], "branch", "feat — no PR yet"],
    ["missing", thread({ branchName: "feat" }), [], "branch", "feat — branch not found locally"],
  ] as const)("%s", (_, t, branches, icon, text) => {
    expect(threadBadge(t, branches)).toMatchObject({ icon, branchText: text });
  });

  it("marks the checked-out branch, never a missing one", () => {
    expect(
      threadBadge(thread({ branchName: "feat" }), [branch({ isCurrent: true })]).checkedOut,
    ).toBe(true);
    expect(
      threadBadge(thread({ branchName: "gone" }), [branch({ isCurrent: true })]).checkedOut,
    ).toBe(false);
  });
});

describe("grouping threads", () => {
  it("keeps folder order and lists threads of a deleted folder at the top level", () => {
    const threads = [
      thread({ id: "a", folderId: "f2" }),
      thread({ id: "b", folderId: "gone" }),
      thread({ id: "c" }),
    ];
    const groups = groupThreads([{ id: "f1" }, { id: "f2" }], threads);
    expect(groups.folders.map((g) => [g.folder.id, g.threads.map((t) => t.id)])).toEqual([
      ["f1", []],
      ["f2", ["a"]],
    ]);
    expect(groups.loose.map((t) => t.id)).toEqual(["b", "c"]);
  });
});

describe("relative time", () => {
  const now = Date.parse("2026-03-01T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(44), "just now"],
    [ago(45), "0m ago"],
    [ago(59 * 60 + 59), "59m ago"],
    [ago(3600), "1h ago"],
    [ago(23 * 3600), "23h ago"],
    [ago(24 * 3600), "1d ago"],
    [ago(6 * 86400), "6d ago"],
    [ago(7 * 86400), "1w ago"],
    [ago(34 * 86400), "4w ago"],
    ["", ""],
    ["not a date", ""],
  ])("%s → %s", (stamp, expected) => {
    expect(relativeTime(stamp, now)).toBe(expected);
  });

  it("falls back to the local date from five weeks on", () => {
    expect(relativeTime(ago(35 * 86400), now)).toBe(
      new Date(now - 35 * 86400 * 1000).toLocaleDateString(),
    );
  });
});
