import { describe, expect, it } from "vitest";

import { markdownBlocks, plainBlocks } from "./textBlocks";

describe("blocks of long texts", () => {
  it("keeps every plain block but the last while the text grows", () => {
    const text = Array.from({ length: 400 }, (_, i) => `line ${i} of the streamed reply`).join(
      "\n",
    );
    const early = plainBlocks(text.slice(0, 6_000), 1_000);
    const later = plainBlocks(text, 1_000);
    expect(later.join("")).toBe(text);
    expect(later.slice(0, early.length - 1)).toEqual(early.slice(0, -1));
    expect(early.every((block, i) => i === early.length - 1 || block.endsWith("\n"))).toBe(true);
  });

  it("cuts markdown only before an unindented line after a blank one outside fenced code", () => {
    const fence = "```\n" + "code\n\n".repeat(40) + "```\n";
    const list = "- item\n\n    indented continuation\n";
    const text = ["para one", fence, list, "~~~\n\n~~~", "para two", "para three"].join("\n\n");
    const blocks = markdownBlocks(text, 10);
    expect(blocks.join("")).toBe(text);
    expect(blocks).toContain(fence + "\n\n");
    expect(blocks.some((b) => b.startsWith("    indented"))).toBe(false);
    expect(blocks.some((b) => b === "\n~~~")).toBe(false);
    expect(blocks.at(-1)).toBe("para three");
  });

  it("leaves a short text whole", () => {
    expect(markdownBlocks("short", 4_000)).toEqual(["short"]);
    expect(plainBlocks("", 10)).toEqual([""]);
  });
});
