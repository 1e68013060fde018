import type { Agent, Flow, FlowLoop, FlowStep, ProviderKind } from "../api/contract";
import { leadingInteger } from "../runSettings/leadingInteger";
import { providerInfo } from "../runSettings/providers";

export interface FlowForm {
  name: string;
  description: string;
  steps: FlowStep[];
}

export type FlowInput = { name: string; description: string; steps: FlowStep[] };

export const executionModes = [
  { id: "single", name: "Single run" },
  { id: "plan-executor", name: "Plan executor" },
  { id: "fan-out", name: "Fan-out" },
] as const;

// What a step made here runs as: singly, with no loop and no branches.
const single = () => ({
  fast: false,
  mode: "single",
  maxCompletionPasses: 10,
  loop: null,
  branches: [],
});

// A new step, and a new fan-out branch.
export const newStep = (provider: ProviderKind = "claude"): FlowStep => ({
  ...single(),
  id: crypto.randomUUID(),
  name: providerInfo[provider].short,
  provider,
  model: "",
  effort: null,
  role: "coder",
  systemPrompt: "",
  maxIterations: 14,
  temperature: null,
});

export const stepFromAgent = (agent: Agent): FlowStep => ({
  ...single(),
  id: crypto.randomUUID(),
  name: agent.name,
  provider: agent.provider,
  model: agent.model,
  effort: agent.effort,
  role: agent.role,
  systemPrompt: agent.systemPrompt,
  maxIterations: agent.maxIterations,
  temperature: agent.temperature,
});

export const newFlowForm = (): FlowForm => ({ name: "", description: "", steps: [newStep()] });

export const flowForm = (flow: Flow): FlowForm => ({
  name: flow.name,
  description: flow.description,
  steps: flow.steps,
});

// A loop switched on goes back to the first other step of the flow.
export const newLoop = (steps: readonly FlowStep[], stepId: string): FlowLoop => ({
  to: steps.find((s) => s.id !== stepId)?.id ?? "",
  approveWhen: "APPROVE",
  maxLoops: 2,
});

// What an edited number field stores: the integer its text starts with, at least 1.
export const wholeAtLeastOne = (text: string) => Math.max(1, leadingInteger(text) ?? 1);

export const stepLabel = (step: FlowStep) => step.name.trim() || providerInfo[step.provider].short;

export function moveStep(steps: readonly FlowStep[], index: number, by: -1 | 1): FlowStep[] {
  const to = index + by;
  if (to < 0 || to >= steps.length) return [...steps];
  const next = [...steps];
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

const blank = (text: string) => text.trim() === "";

function checkSteps(steps: readonly FlowStep[]): string | null {
  if (steps.length === 0) return "Add at least one step";
  const fanOut = steps.filter((s) => s.mode === "fan-out");
  if (steps.some((s) => s.mode !== "fan-out" && blank(s.model))) return "Every step needs a model";
  if (fanOut.some((s) => s.branches.length === 0)) return "Fan-out steps need at least one branch";
  if (fanOut.some((s) => s.branches.some((b) => blank(b.model))))
    return "Every fan-out branch needs a model";
  return null;
}

// A loop is kept only with a target, even one whose step has since been removed.
const sentLoop = (loop: FlowLoop | null): FlowLoop | null =>
  loop && loop.to !== "" ? { ...loop, maxLoops: Math.max(1, loop.maxLoops) } : null;

// What a save sends, or the toast that stops it.
export function flowInput(form: FlowForm): { input: FlowInput } | { error: string } {
  if (blank(form.name)) return { error: "Name is required" };
  const problem = checkSteps(form.steps);
  if (problem) return { error: problem };
  return {
    input: {
      name: form.name.trim(),
      description: form.description.trim(),
      steps: form.steps.map((step) => ({
        ...step,
        name: stepLabel(step),
        mode: step.mode || "single",
        maxCompletionPasses: Math.max(1, step.maxCompletionPasses || 10),
        loop: sentLoop(step.loop),
        branches: step.branches ?? [],
      })),
    },
  };
}
