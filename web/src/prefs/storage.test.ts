// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

import { isFlagMap, isNumber, readPref, writePref } from "./storage";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("stored preferences", () => {
  it.each([
    ["missing", null, 272],
    ["not JSON", "{oops", 272],
    ["wrong type", '"wide"', 272],
    ["not finite", "null", 272],
    ["valid", "300", 300],
  ])("a %s width reads as %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem("kpw.sidebar.width", stored);
    expect(readPref("kpw.sidebar.width", 272, isNumber)).toBe(expected);
  });

  it("accepts only maps of flags for collapsed folders", () => {
    localStorage.setItem("kpw.sidebar.folders.collapsed", '["f1"]');
    expect(readPref("kpw.sidebar.folders.collapsed", {}, isFlagMap)).toEqual({});
    localStorage.setItem("kpw.sidebar.folders.collapsed", '{"f1":true}');
    expect(readPref("kpw.sidebar.folders.collapsed", {}, isFlagMap)).toEqual({ f1: true });
  });

  it("a storage that refuses to write is ignored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writePref("kpw.sidebar.width", 300)).not.toThrow();
  });
});
