import { describe, expect, it } from "vitest";

import { parseAnswer } from "./parseAnswer";

// Long enough to be read in several slices; texts and nested values hold what ends an element.
const rows = (count: number) =>
  Array.from({ length: count }, (_, i) => ({
    id: `t${i}`,
    title: `Thread ${i}, "quoted" [bracketed] {braced} },{"x":1} \\ back\\slash ,]}`,
    session:
      i % 3
        ? { role: "assistant", tags: [i, [i, { deep: "]" }]], pair: [{ a: i }, { b: i }] }
        : null,
    archived: i % 2 === 0,
  }));

// Correctness, not speed: the slices yield to the event loop, which a loaded machine stretches.
describe("reading a reply's value", { timeout: 30_000 }, () => {
  it("reads long arrays in slices to the same value as a single read", async () => {
    for (const text of [
      JSON.stringify(rows(8_000)),
      JSON.stringify(rows(8_000), null, 2),
      ` \n${JSON.stringify(rows(8_000))} \n`,
      `[${" ".repeat(300_000)}]`,
      // One element of a megabyte, its text full of escaped quotes and backslashes.
      JSON.stringify([...rows(3), { content: 'say "a\\" \\'.repeat(100_000) }, ...rows(3)]),
    ]) {
      expect(await parseAnswer(text)).toEqual(JSON.parse(text));
    }
  });

  it("refuses a long text a single read would refuse", async () => {
    const good = JSON.stringify(rows(8_000));
    for (const text of [
      good.slice(0, -1),
      `${good.slice(0, -1)}}`,
      `${good.slice(0, -1)},]`,
      good.replace('},{"id"', '},,{"id"'),
      // The same past the first slices.
      good.slice(0, good.indexOf('},{"id"', 600_000)) +
        good.slice(good.indexOf('},{"id"', 600_000)).replace(",", ",,"),
      `${good}x`,
      good.slice(0, good.length / 2),
      `["${"a".repeat(300_000)}",]`,
      `["${"a".repeat(300_000)}"}`,
    ]) {
      expect(() => JSON.parse(text)).toThrow(SyntaxError);
      await expect(parseAnswer(text)).rejects.toThrow(SyntaxError);
    }
  });

  it("gives the page back between slices of a long array, and not for a short reply", async () => {
    const firstTaskEnded = () => {
      const seen = { ended: false };
      const { port1, port2 } = new MessageChannel();
      port1.onmessage = () => {
        seen.ended = true;
        port1.close();
      };
      port2.postMessage(null);
      return seen;
    };
    const short = firstTaskEnded();
    expect(await parseAnswer(JSON.stringify(rows(10)))).toHaveLength(10);
    expect(short.ended).toBe(false);
    const long = firstTaskEnded();
    expect(await parseAnswer(JSON.stringify(rows(8_000)))).toHaveLength(8_000);
    expect(long.ended).toBe(true);
  });
});
