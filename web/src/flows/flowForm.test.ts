import { describe, expect, it } from "vitest";

import type { FlowStep } from "../api/contract";
import { flowInput, moveStep, newLoop, newStep, wholeAtLeastOne } from "./flowForm";

const step = (over: Partial<FlowStep> = {}): FlowStep => ({ ...newStep(), model: "m", ...over });
const form = (steps: FlowStep[], name = "Flow") => ({ name, description: "", steps });
const error = (f: ReturnType<typeof form>) => {
  const result = flowInput(f);
  return "error" in result ? result.error : null;
};

describe("flowInput", () => {
  it("checks the name, then the steps rule by rule", () => {
    expect(error(form([], " "))).toBe("Name is required");
    expect(error(form([]))).toBe("Add at least one step");
    const emptyFanOut = step({ mode: "fan-out", model: "" });
    expect(error(form([emptyFanOut, step({ model: " " })]))).toBe("Every step needs a model");
    expect(error(form([emptyFanOut]))).toBe("Fan-out steps need at least one branch");
    const fanOut = step({ mode: "fan-out", model: "", branches: [step({ model: "" })] });
    expect(error(form([fanOut]))).toBe("Every fan-out branch needs a model");
    expect(error(form([step({ mode: "fan-out", model: "", branches: [step()] })]))).toBeNull();
  });

  it("names unnamed steps by provider and keeps a loop only with a target", () => {
    const first = step({ name: "  ", provider: "codex" });
    const removedTarget = { to: "gone", approveWhen: "OK", maxLoops: 0 };
    const second = step({ name: " Review ", loop: removedTarget, maxCompletionPasses: 0 });
    const third = step({ loop: { to: "", approveWhen: "APPROVE", maxLoops: 2 } });
    const result = flowInput({ name: " F ", description: " d ", steps: [first, second, third] });
    if (!("input" in result)) throw new Error(result.error);
    expect(result.input.name).toBe("F");
    expect(result.input.description).toBe("d");
    expect(result.input.steps.map((s) => s.name)).toEqual(["Codex", "Review", "Claude"]);
    expect(result.input.steps[1].loop).toEqual({ ...removedTarget, maxLoops: 1 });
    expect(result.input.steps[1].maxCompletionPasses).toBe(10);
    expect(result.input.steps[2].loop).toBeNull();
  });
});

describe("editing", () => {
  it("moves steps within the list only", () => {
    const [a, b] = [step({ name: "a" }), step({ name: "b" })];
    expect(moveStep([a, b], 0, -1)).toEqual([a, b]);
    expect(moveStep([a, b], 1, 1)).toEqual([a, b]);
    expect(moveStep([a, b], 0, 1)).toEqual([b, a]);
  });

  it("loops to the first other step and reads numbers as whole, at least 1", () => {
    const [a, b] = [step(), step()];
    expect(newLoop([a, b], a.id)).toEqual({ to: b.id, approveWhen: "APPROVE", maxLoops: 2 });
    expect(newLoop([a, b], b.id).to).toBe(a.id);
    expect(["", "abc", "0", "7", "12.5"].map(wholeAtLeastOne)).toEqual([1, 1, 1, 7, 12]);
  });

  it("makes a new step as a Claude coder", () => {
    expect(newStep()).toMatchObject({
      name: "Claude",
      provider: "claude",
      role: "coder",
      maxIterations: 14,
      mode: "single",
      maxCompletionPasses: 10,
      loop: null,
      branches: [],
    });
  });
});
