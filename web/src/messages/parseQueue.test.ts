import { describe, expect, it } from "vitest";

import { createParseQueue, warmupTexts } from "./parseQueue";

// A queue whose steps the test runs by hand, recording what each step did.
function handQueue() {
  const steps: (() => void)[] = [];
  const log: string[][] = [];
  let current: string[] = [];
  const queue = createParseQueue(
    (text) => current.push(`warm ${text}`),
    (text) => current.push(`parse ${text}`),
    (step) => steps.push(step),
  );
  const runAll = () => {
    while (steps.length > 0) {
      current = [];
      steps.shift()?.();
      log.push(current);
    }
  };
  return { queue, steps, log, runAll, note: (entry: string) => current.push(entry) };
}

describe("the markdown parse queue", () => {
  it("warms up first, then parses the requested texts in order, one per step", () => {
    const { queue, steps, log, runAll, note } = handQueue();
    queue.start();
    queue.start();
    expect(steps).toHaveLength(1);
    queue.request("first", () => note("drawn first"));
    const withdraw = queue.request("gone", () => note("drawn gone"));
    queue.request("second", () => note("drawn second"));
    withdraw();
    runAll();
    const warming = log.filter((step) => step.every((entry) => entry.startsWith("warm ")));
    expect(warming.length).toBeGreaterThan(warmupTexts.length);
    expect(new Set(warming.flat())).toEqual(new Set(warmupTexts.map((t) => `warm ${t}`)));
    expect(log.slice(warming.length)).toEqual([
      ["parse first", "drawn first"],
      ["parse second", "drawn second"],
    ]);
    expect(log.every((step) => step.filter((e) => !e.startsWith("drawn")).length === 1)).toBe(true);
  });

  it("runs the steps asked for after the warm-up one to a step, giving way to requests", () => {
    const { queue, log, runAll, note } = handQueue();
    queue.start();
    queue.after([() => note("after 1"), () => note("after 2")]);
    queue.request("asked", () => note("drawn asked"));
    runAll();
    const rest = log.filter((step) => !step.every((entry) => entry.startsWith("warm ")));
    expect(rest).toEqual([["parse asked", "drawn asked"], ["after 1"], ["after 2"]]);
  });

  it("rests when nothing waits and wakes for a later request", () => {
    const { queue, steps, log, runAll, note } = handQueue();
    queue.start();
    runAll();
    expect(steps).toHaveLength(0);
    queue.request("late", () => note("drawn late"));
    runAll();
    expect(log.at(-1)).toEqual(["parse late", "drawn late"]);
    expect(steps).toHaveLength(0);
  });
});
