import { describe, expect, it } from "vitest";

import type { Artifact, Thread } from "../api/contract";
import { artifactCandidates } from "./candidates";

const artifact = (id: string, threadId: string | null) => ({ id, threadId }) as Artifact;
const thread = (id: string, folderId: string | null) => ({ id, folderId }) as Thread;

describe("artifacts a thread may attach", () => {
  const threads = [thread("loose", null), thread("specs", "f-specs"), thread("other", "f-other")];
  const artifacts = [
    artifact("none", null),
    artifact("gone", "deleted-thread"),
    artifact("of-loose", "loose"),
    artifact("of-specs", "specs"),
    artifact("of-other", "other"),
  ];
  const ids = (list: Artifact[]) => list.map((a) => a.id);

  it("offers those of no thread, a gone thread, a thread in no folder or in the same folder", () => {
    expect(ids(artifactCandidates(artifacts, threads, "f-specs"))).toEqual([
      "none",
      "gone",
      "of-loose",
      "of-specs",
    ]);
    expect(ids(artifactCandidates(artifacts, threads, null))).toEqual(["none", "gone", "of-loose"]);
    expect(ids(artifactCandidates(artifacts, threads))).toEqual(["none", "gone", "of-loose"]);
  });
});
