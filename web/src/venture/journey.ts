import type { Assumption, GateScorecard, PhaseGate } from "../api/contract";
import { defaultVerdict, labelLeading, verdictOf, verdictsFor, type Verdict } from "./verdicts";

export type PhaseStatus = "done" | "looped" | "current" | "upcoming";

// Each phase's newest decision, from the newest-first list.
export function latestGates(gates: readonly PhaseGate[]): ReadonlyMap<number, PhaseGate> {
  const latest = new Map<number, PhaseGate>();
  for (const gate of gates) if (!latest.has(gate.phase)) latest.set(gate.phase, gate);
  return latest;
}

// A phase a loop-back returned to counts as begun again, not as the current one.
export function phaseStatus(
  phase: number,
  current: number,
  latest: ReadonlyMap<number, PhaseGate>,
): PhaseStatus {
  if (phase < current) return "done";
  for (const gate of latest.values())
    if (gate.verdict === "loop_back" && gate.targetPhase === phase) return "looped";
  return phase === current ? "current" : "upcoming";
}

// The newest decision of all, by when it was taken.
export function newestGate(gates: readonly PhaseGate[]): PhaseGate | undefined {
  let newest: PhaseGate | undefined;
  for (const gate of gates) if (!newest || gate.decidedAt > newest.decidedAt) newest = gate;
  return newest;
}

// When the co-founder's recommendation named another verdict than the one chosen.
export function disagreement(gate: PhaseGate): { chosen: string; suggested: string } | null {
  const suggested = labelLeading(gate.recommendation);
  const chosen = verdictOf(gate.verdict)?.label ?? gate.verdict;
  return suggested && suggested !== chosen ? { chosen, suggested } : null;
}

export const openAssumptions = (assumptions: readonly Assumption[]) =>
  assumptions.filter((a) => a.status === "untested" || a.status === "testing").slice(0, 3);

export interface Decision {
  verdict: Verdict;
  target: number;
  rationale: string;
}

export const blankDecision = (phase: number): Decision => ({
  verdict: defaultVerdict(phase),
  target: 0,
  rationale: "",
});

// The dialog's starting point from the co-founder's scorecard: its verdict when the phase
// offers it, its loop-back target, its summary as the rationale.
export function decisionFrom(phase: number, scorecard: GateScorecard): Decision {
  const offered = verdictsFor(phase).find((v) => v === scorecard.recommendation);
  return {
    verdict: offered ?? defaultVerdict(phase),
    target: scorecard.targetPhase ?? 0,
    rationale: scorecard.summary,
  };
}

// The recommendation stored with a decision: the recommended verdict's label and the summary.
export function recommendationText(scorecard: GateScorecard | null): string {
  if (!scorecard) return "";
  const label = verdictOf(scorecard.recommendation)?.label ?? scorecard.recommendation;
  const summary = scorecard.summary.trim();
  return summary === "" ? label : `${label} — ${summary}`;
}

// Whether a pending scorecard should open the dialog: one not already opened in this view, nor
// dismissed for the project.
export function scorecardOpens(
  scorecard: GateScorecard | null | undefined,
  dialogOpen: boolean,
  lastOpened: string | null,
  dismissed: string | undefined,
): boolean {
  if (!scorecard || dialogOpen) return false;
  const text = JSON.stringify(scorecard);
  return text !== lastOpened && text !== dismissed;
}
