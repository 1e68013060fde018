import { describe, expect, it } from "vitest";

import { isBareLink, linkChip, shorten } from "./linkChip";

describe("link chips", () => {
  it.each([
    ["https://github.com/acme/app/pull/42", "pull", "app #42", "Pull request"],
    ["https://www.github.com/acme/app/issues/7", "issue", "app #7", "Issue"],
    ["https://github.com/acme/app/issues", "github", "acme/app", "Issues"],
    ["https://github.com/acme/app/commit/0123456789abcdef", "commit", "app@0123456", "Commit"],
    ["https://github.com/acme/app/actions/runs/99", "workflow", "app", "Actions run"],
    ["https://github.com/acme/app/actions", "workflow", "app", "Actions"],
    ["https://github.com/acme/app/releases/tag/v1.2.0", "github", "app v1.2.0", "Release"],
    ["https://github.com/acme/app", "github", "acme/app", null],
    ["https://github.com/acme", "github", "github.com", null],
    [
      "https://github.com/acme/app/blob/main/src/very/deep/file.ts",
      "github",
      "acme/app",
      "blob/main/s…deep/file.ts",
    ],
    ["https://example.com/", "globe", "example.com", null],
    ["https://example.com:8080/docs/guide/", "globe", "example.com:8080", "/docs/guide"],
    ["not a url at all", "link", "not a url at all", null],
  ])("%s", (address, icon, primary, secondary) => {
    expect(linkChip(address)).toEqual({ icon, primary, secondary });
  });

  it("shortens long texts in the middle", () => {
    expect(shorten("abcdef", 6)).toBe("abcdef");
    expect(shorten("abcdefghij", 6)).toBe("ab…hij");
    expect(linkChip("x".repeat(50)).primary).toBe(`${"x".repeat(19)}…${"x".repeat(20)}`);
  });

  it("takes a link as bare when its text is its address give or take scheme and slash", () => {
    const address = "https://example.com/a/";
    expect(isBareLink(address, address)).toBe(true);
    expect(isBareLink("https://example.com/a", address)).toBe(true);
    expect(isBareLink("example.com/a", address)).toBe(true);
    expect(isBareLink("https://example.com", "https://example.com")).toBe(true);
    expect(isBareLink("the docs", address)).toBe(false);
  });
});
