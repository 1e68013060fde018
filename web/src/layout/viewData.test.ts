import { describe, expect, it } from "vitest";

import { awaitsAutoTitle } from "./viewData";

describe("waiting for an automatic title", () => {
  const now = Date.parse("2026-01-01T00:05:00Z");
  const fresh = {
    archived: false,
    titleManuallyEdited: false,
    autoTitleGeneratedAt: null,
    updatedAt: "2026-01-01T00:00:00Z",
  };
  it.each([
    ["fresh untitled thread", fresh, true],
    ["title set by hand", { ...fresh, titleManuallyEdited: true }, false],
    ["title already generated", { ...fresh, autoTitleGeneratedAt: "2026-01-01T00:01:00Z" }, false],
    ["archived", { ...fresh, archived: true }, false],
    ["older than ten minutes", { ...fresh, updatedAt: "2025-12-31T23:50:00Z" }, false],
  ])("%s", (_, t, expected) => {
    expect(awaitsAutoTitle([t], now)).toBe(expected);
  });

  it("stops for the same list once its freshest untitled thread is ten minutes old", () => {
    const list = [
      fresh,
      { ...fresh, updatedAt: "2026-01-01T00:04:00Z" },
      { ...fresh, updatedAt: "bad" },
    ];
    expect(awaitsAutoTitle(list, now)).toBe(true);
    expect(awaitsAutoTitle(list, Date.parse("2026-01-01T00:13:59Z"))).toBe(true);
    expect(awaitsAutoTitle(list, Date.parse("2026-01-01T00:14:00Z"))).toBe(false);
  });
});
