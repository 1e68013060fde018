import { describe, expect, it } from "vitest";

import { handoffDocuments } from "./buildHandoff";
import { splitGlossary } from "./glossary";
import { sourceLabel, sourceTarget } from "./vocabulary";

describe("evidence sources", () => {
  const documents = [
    { id: "d1", title: "Interview Notes", path: "/a/venture-documents/Interview-Notes-2.md" },
  ];
  const artifacts = [{ slug: "market-memo", title: "Market memo" }];

  it.each([
    [" interview notes ", { kind: "document", id: "d1" }],
    ["interview-notes-2.md", { kind: "document", id: "d1" }],
    ["/A/venture-documents/Interview-Notes-2.md", { kind: "document", id: "d1" }],
    ["MARKET-MEMO", { kind: "artifact", slug: "market-memo" }],
    ["Market memo", { kind: "artifact", slug: "market-memo" }],
    ["https://example.com/x", { kind: "web", url: "https://example.com/x" }],
    ["a chat with Sam", null],
    ["", null],
  ])("%j leads to %j", (source, target) => {
    expect(sourceTarget(source, documents, artifacts)).toEqual(target);
  });

  it("labels known source types and spells out unknown ones", () => {
    expect(sourceLabel("local_document")).toBe("From your documents");
    expect(sourceLabel("customer_call_log")).toBe("Customer Call Log");
  });
});

describe("glossary marks", () => {
  it("marks whole words in their own case, the longer word first", () => {
    expect(splitGlossary("Our assumptions about the mvp gateway")).toEqual([
      "Our ",
      { text: "assumptions", definition: expect.stringContaining("believe") },
      " about the ",
      { text: "mvp", definition: expect.stringContaining("Minimum viable") },
      " gateway",
    ]);
  });
});

describe("build hand-off documents", () => {
  it("names the missing documents and attaches those present", () => {
    const artifacts = [
      { id: "a1", slug: "mvp-scope" },
      { id: "a2", slug: "ux-flow" },
      { id: "a3", slug: "notes" },
    ];
    expect(handoffDocuments(artifacts)).toEqual({
      missing: ["Product Requirements Document"],
      ids: ["a1", "a2"],
    });
  });
});
