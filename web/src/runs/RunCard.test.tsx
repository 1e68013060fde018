// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import type { AgentRunState } from "../api/contract";
import { step } from "../test/runFixtures";
import { RunCard } from "./RunCard";
import { StatusLine } from "./StatusLine";

const run = (over: Partial<AgentRunState>): AgentRunState => ({
  runId: "r1",
  threadId: "t1",
  flowId: "f1",
  flowName: "Plan and build",
  status: "done",
  steps: [],
  activeStepId: null,
  startedAt: 1000,
  endedAt: 3500,
  error: null,
  ...over,
});

function draw(node: React.ReactElement) {
  const root = document.createElement("div");
  root.innerHTML = renderToStaticMarkup(node);
  return root;
}

describe("run card", () => {
  it("lists a child under the step that spawned it, with passes, cost and outcome", () => {
    const steps = ["A", "B", "C"].map((id, i) =>
      step({
        id,
        agentName: `Agent ${id}`,
        status: "done",
        iteration: i + 1,
        usage: { totalTokens: 1234, costUsd: 0.1 },
      }),
    );
    const child = run({
      runId: "c1",
      spawnStepId: "B",
      spawnLabel: "Explorer",
      steps: [step({ provider: "ollama", model: "glm-4.6" })],
    });
    const card = draw(
      <RunCard run={run({ steps })} status="complete" children={new Map([["r1", [child]]])} />,
    );
    const rows = [...card.querySelectorAll("[data-testid=step-row], [data-testid=child-run]")].map(
      (r) => r.textContent?.slice(0, 20),
    );
    expect(rows.map((r) => r?.split(/(?=Azure|Ollama)/)[0])).toEqual([
      "Agent A",
      "Agent B",
      "Explorer",
      "Agent C",
    ]);
    expect(card.textContent).toContain("pass 3");
    expect(card.textContent).not.toContain("pass 1");
    expect(card.textContent).toContain("3.7k tok · $0.30 · 2.5s");
    expect(card.textContent).toContain("Done");
    expect(card.textContent).toContain("Ollama · GLM-4.6");
  });

  it("draws nothing for a run without steps, and the error of a failed one", () => {
    expect(draw(<RunCard run={run({})} status="complete" children={new Map()} />).innerHTML).toBe(
      "",
    );
    const failed = draw(
      <RunCard
        run={run({ status: "error", error: "Provider down", steps: [step({ status: "error" })] })}
        status="complete"
        children={new Map()}
      />,
    );
    expect(failed.textContent).toContain("Failed");
    expect(failed.textContent).toContain("Provider down");
  });

  it("says a provider's refusal once, as one line with the provider's message", () => {
    const error = 'Grok 401 Unauthorized: {\n  "error": "Incorrect API key provided"\n}';
    const failed = draw(
      <RunCard
        run={run({ status: "error", error, steps: [step({ status: "error", error })] })}
        status="complete"
        children={new Map()}
      />,
    );
    const said = failed.textContent?.split("Grok 401 Unauthorized: Incorrect API key provided");
    expect(said).toHaveLength(2);
    expect(failed.textContent).not.toContain("{");
  });

  it("a Chat run that ended well leaves no status line; a stopped one says so", () => {
    const steps = [step({ status: "done" })];
    expect(
      draw(<StatusLine run={run({ steps })} status="complete" children={new Map()} />).innerHTML,
    ).toBe("");
    expect(
      draw(
        <StatusLine
          run={run({ steps, status: "cancelled" })}
          status="complete"
          children={new Map()}
        />,
      ).textContent,
    ).toBe("Stopped");
  });
});
