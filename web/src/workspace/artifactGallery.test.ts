import { describe, expect, it } from "vitest";

import type { Artifact } from "../api/contract";
import { artifactFileName, displayKind, gallery, visibleArtifacts } from "./artifactGallery";

const artifact = (id: string, kind: string, slug: string, threadId: string | null = null) =>
  ({ id, kind, slug, title: slug, threadId, updatedAt: "" }) as Artifact;

describe("the artifacts gallery", () => {
  it.each([
    ["deck.pdf", "document"],
    ["shot.PNG", "image"],
    ["site.html", "prototype"],
    ["notes.txt", "file"],
    [".env", "file"],
  ])("a saved file %s is listed as %s", (slug, kind) => {
    expect(displayKind({ kind: "file", slug })).toBe(kind);
  });

  it("orders sections and leaves out empty ones", () => {
    const sections = gallery([
      artifact("1", "file", "notes.txt"),
      artifact("2", "memo", "weekly"),
      artifact("3", "file", "deck.pdf"),
    ]);
    expect(sections.map((s) => [s.heading, s.items.map((a) => a.id)])).toEqual([
      ["Memos", ["2"]],
      ["Documents", ["3"]],
      ["Files", ["1"]],
    ]);
  });

  it("hides artifacts of threads filed in another folder", () => {
    const threads = [
      { id: "a", folderId: "A" },
      { id: "b", folderId: "B" },
      { id: "loose", folderId: null },
    ];
    const all = [
      artifact("inA", "memo", "m", "a"),
      artifact("inB", "memo", "m", "b"),
      artifact("loose", "memo", "m", "loose"),
      artifact("none", "memo", "m"),
      artifact("gone", "memo", "m", "deleted-thread"),
    ];
    const ids = (folder: string | null) => visibleArtifacts(all, threads, folder).map((a) => a.id);
    expect(ids("A")).toEqual(["inA", "loose", "none", "gone"]);
    expect(ids(null)).toEqual(["loose", "none", "gone"]);
  });

  it("names files by kind", () => {
    expect(artifactFileName({ kind: "image", slug: "logo" })).toBe("logo.svg");
    expect(artifactFileName({ kind: "file", slug: "deck.pdf" })).toBe("deck.pdf");
    expect(artifactFileName({ kind: "memo", slug: "weekly" })).toBe("weekly.md");
  });
});
