import type { AgentRunState, RunStep, StepUsage } from "../api/contract";

export type ChildMap = ReadonlyMap<string, readonly AgentRunState[]>;

export function formatCount(value: number): string {
  if (value >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}m`;
  if (value >= 1_000) return `${(value / 1_000).toFixed(1)}k`;
  return String(Math.round(value));
}

export function stepTokens(usage: StepUsage | null): number {
  if (!usage) return 0;
  if ((usage.totalTokens ?? 0) > 0) return usage.totalTokens ?? 0;
  return (usage.inputTokens ?? 0) + (usage.outputTokens ?? 0);
}

// Tokens and cost of a run with all its descendants, each run counted once.
export function runTotals(
  run: AgentRunState,
  children: ChildMap,
): { tokens: number; cost: number } {
  const seen = new Set<string>();
  let tokens = 0;
  let cost = 0;
  const visit = (state: AgentRunState) => {
    if (seen.has(state.runId)) return;
    seen.add(state.runId);
    for (const step of state.steps) {
      tokens += stepTokens(step.usage);
      cost += step.usage?.costUsd ?? 0;
    }
    for (const child of children.get(state.runId) ?? []) visit(child);
  };
  visit(run);
  return { tokens, cost };
}

export function finishedDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)}s`;
  const minutes = Math.floor(ms / 60_000);
  return `${minutes}m ${Math.round((ms - minutes * 60_000) / 1000)}s`;
}

export function liveDuration(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

// The duration of something started at `start`: finished when it has an end, live while
// `running`, else none.
export function durationText(
  start: number | null,
  end: number | null,
  running: boolean,
  now: number,
): string | null {
  if (start === null) return null;
  if (end !== null) return finishedDuration(end - start);
  return running ? liveDuration(now - start) : null;
}

const cost = (value: number) => `$${value.toFixed(2)}`;

export function metaLine(tokens: number, costUsd: number, duration: string | null): string {
  const parts: string[] = [];
  if (tokens > 0) parts.push(`${formatCount(tokens)} tok`);
  if (costUsd > 0) parts.push(cost(costUsd));
  if (duration) parts.push(duration);
  return parts.join(" · ");
}

export function usageLine(usage: StepUsage | null): string {
  if (!usage) return "";
  const parts: string[] = [];
  const input = usage.inputTokens ?? 0;
  const output = usage.outputTokens ?? 0;
  if (input > 0) parts.push(`${formatCount(input)} in`);
  if (output > 0) parts.push(`${formatCount(output)} out`);
  if (parts.length === 0 && (usage.totalTokens ?? 0) > 0)
    parts.push(`${formatCount(usage.totalTokens ?? 0)} tok`);
  if ((usage.costUsd ?? 0) > 0) parts.push(cost(usage.costUsd ?? 0));
  return parts.join(" · ");
}

export function oneStepTitle(agentName: string): string {
  const parts = agentName.split(" · ");
  return parts.length > 1 ? parts.slice(1).join(" · ") : agentName;
}

export const stepHasDetail = (step: RunStep) =>
  step.thought !== "" || step.logs.length > 0 || !!step.error;

export const isSubStep = (step: RunStep) => step.id.includes("#");
