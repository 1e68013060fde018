import { describe, expect, it } from "vitest";

import type { ThreadChange } from "../api/contract";
import { changeFlags, changeGroups, diffSides } from "./changeDiff";

const change = (over: Partial<ThreadChange>): ThreadChange => ({
  id: "c",
  threadId: "t",
  runId: "r1",
  filePath: "a.txt",
  changeStatus: "modified",
  beforeContent: "old",
  afterContent: "new",
  beforeMissing: false,
  truncated: false,
  binary: false,
  createdAt: "2026-01-01T00:00:00Z",
  ...over,
});

describe("change groups", () => {
  it("puts the run changed last first even when rows interleave, and run-less rows together", () => {
    const rows = [
      change({ id: "a1", runId: "a", createdAt: "2026-01-01T10:00:00Z" }),
      change({ id: "b1", runId: "b", createdAt: "2026-01-01T11:00:00Z" }),
      change({ id: "a2", runId: "a", createdAt: "2026-01-01T12:00:00Z" }),
      change({ id: "n1", runId: null, createdAt: "2026-01-01T09:00:00Z" }),
      change({ id: "b2", runId: "b", createdAt: "2026-01-01T10:30:00Z" }),
      change({ id: "n2", runId: null, createdAt: "2026-01-01T08:00:00Z" }),
    ];
    expect(changeGroups(rows).map((g) => [g.runId, g.changes.map((c) => c.id)])).toEqual([
      ["a", ["a1", "a2"]],
      ["b", ["b1", "b2"]],
      [null, ["n1", "n2"]],
    ]);
  });
});

describe("diff sides", () => {
  it.each([
    [
      "missing previous content wins over truncation",
      change({ beforeMissing: true, truncated: true, beforeContent: null }),
      { before: "", after: "new", note: "previous content unavailable; showing new content only" },
    ],
    [
      "a deleted file shows what was removed",
      change({ changeStatus: "deleted", afterContent: null }),
      { before: "old", after: "", note: "file deleted; showing removed content" },
    ],
    [
      "a truncated change says the diff may be incomplete",
      change({ truncated: true }),
      {
        before: "old",
        after: "new",
        note: "Diff may be incomplete because captured content was truncated.",
      },
    ],
    [
      "an added file compares empty text",
      change({ changeStatus: "added", beforeContent: null }),
      { before: "", after: "new", note: null },
    ],
  ])("%s", (_, given, sides) => expect(diffSides(given)).toEqual(sides));

  it("lists the flags in their order", () => {
    expect(changeFlags(change({ truncated: true, binary: true, beforeMissing: true }))).toEqual([
      "previous content unavailable",
      "binary",
      "truncated",
    ]);
  });
});
