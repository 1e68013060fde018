import { describe, expect, it } from "vitest";

import type { AgentRunState } from "../api/contract";
import { step } from "../test/runFixtures";
import { durationText, metaLine, oneStepTitle, runTotals, usageLine } from "./runFormat";
import { statusText, toolLabel } from "./statusText";

const run = (runId: string, over: Partial<AgentRunState> = {}): AgentRunState => ({
  runId,
  threadId: "t1",
  flowId: null,
  flowName: "Flow",
  status: "running",
  steps: [step()],
  activeStepId: "s1",
  startedAt: 1,
  endedAt: null,
  error: null,
  ...over,
});

describe("run figures", () => {
  it.each([
    [1234, 0, null, "1.2k tok"],
    [2_500_000, 0, null, "2.5m tok"],
    [12, 0.5, "3.0s", "12 tok · $0.50 · 3.0s"],
    [0, 0, null, ""],
  ])("meta line of %d tokens, $%d", (tokens, cost, duration, text) => {
    expect(metaLine(tokens, cost, duration)).toBe(text);
  });

  it.each([
    [0, 999, false, "999ms"],
    [0, 59_940, false, "59.9s"],
    [0, 125_400, false, "2m 5s"],
    [1000, null, true, "1m 2s"],
    [50_000, null, true, "13s"],
    [1000, null, false, null],
    [null, null, true, null],
  ])("duration from %s to %s", (start, end, running, text) => {
    expect(durationText(start, end, running, 62_000 + 1000)).toBe(text);
  });

  it("sums a run with its descendants once each", () => {
    const usage = { inputTokens: 100, outputTokens: 50, costUsd: 0.25 };
    const child = run("c1", { steps: [step({ usage: { totalTokens: 1000, costUsd: 1 } })] });
    const parent = run("r1", { steps: [step({ usage })] });
    const children = new Map([
      ["r1", [child, child]],
      ["c1", [parent]],
    ]);
    expect(runTotals(parent, children)).toEqual({ tokens: 1150, cost: 1.25 });
    expect(usageLine(usage)).toBe("100 in · 50 out · $0.25");
    expect(usageLine({ totalTokens: 2000 })).toBe("2.0k tok");
  });

  it("titles a one-step run without the name's first segment", () => {
    expect(oneStepTitle("Build · Coder · fast")).toBe("Coder · fast");
    expect(oneStepTitle("Coder")).toBe("Coder");
  });
});

describe("status line", () => {
  it.each([
    ["→ read_file src/a.ts", "Reading files"],
    ["✓grep foo", "Searching the repository"],
    ["✗ bash false", "Running a command"],
    ["→ Mystery_Tool x", "Using tools"],
    ["Thinking about it", "Thinking about it"],
  ])("%s reads %s", (line, label) => expect(toolLabel(line)).toBe(label));

  it("follows the deepest running child and its newest log line", () => {
    const child = run("c1", {
      spawnLabel: "Explorer",
      steps: [step({ logs: ["→ bash ls", "  "] })],
    });
    const idle = run("c0", { status: "done" });
    expect(statusText(run("r1"), new Map([["r1", [child, idle]]]))).toBe("Running a command");
    expect(statusText(run("r1", { steps: [step({ title: "" })] }), new Map())).toBe("Working");
    expect(statusText(run("r1", { status: "cancelled" }), new Map())).toBe("Stopped");
    expect(statusText(run("r1", { status: "error" }), new Map())).toBe("The run failed");
  });
});
