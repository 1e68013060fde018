export type Verdict = "advance" | "loop_back" | "pivot" | "kill" | "build" | "validate";
export type Tint = "success" | "warning" | "violet" | "destructive" | "primary";

export interface VerdictSpec {
  value: Verdict;
  label: string;
  description: string;
  tint: Tint;
}

export const verdicts: readonly VerdictSpec[] = [
  {
    value: "advance",
    label: "Keep going",
    description: "Mark this question answered and move to the next one.",
    tint: "success",
  },
  {
    value: "loop_back",
    label: "Go back and redo",
    description: "Something upstream changed; return to an earlier question.",
    tint: "warning",
  },
  {
    value: "pivot",
    label: "Change direction",
    description: "Keep the venture and evidence, but reframe the idea.",
    tint: "violet",
  },
  {
    value: "kill",
    label: "Stop this idea",
    description: "Record why, keep everything browsable. Stopping on evidence is a success.",
    tint: "destructive",
  },
  {
    value: "build",
    label: "Start building",
    description: "Hand off the PRD and scope to a coding agent.",
    tint: "primary",
  },
  {
    value: "validate",
    label: "Test more first",
    description: "The evidence isn't strong enough yet to build.",
    tint: "warning",
  },
];

export const tintText: Record<Tint, string> = {
  success: "text-success",
  warning: "text-warning",
  violet: "text-violet-500",
  destructive: "text-destructive",
  primary: "text-primary",
};

export const tintBadge: Record<Tint, string> = {
  success: "bg-success/15 text-success",
  warning: "bg-warning/15 text-warning",
  violet: "bg-violet-500/15 text-violet-500",
  destructive: "bg-destructive/15 text-destructive",
  primary: "bg-primary/15 text-primary",
};

export const verdictOf = (value: string): VerdictSpec | undefined =>
  verdicts.find((v) => v.value === value);

// The build gate decides between building and testing more; every other phase moves on or back.
export const verdictsFor = (phase: number): readonly Verdict[] =>
  phase === 8 ? ["build", "validate", "pivot", "kill"] : ["advance", "loop_back", "pivot", "kill"];

export const defaultVerdict = (phase: number): Verdict => verdictsFor(phase)[0];

// The label a stored recommendation begins with: the first in the table's order.
export const labelLeading = (text: string): string | undefined =>
  verdicts.find((v) => text.startsWith(v.label))?.label;
