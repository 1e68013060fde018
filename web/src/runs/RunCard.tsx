import { AlertCircle, Check, Workflow } from "lucide-react";
import { memo, useState } from "react";

import type { AgentRunState } from "../api/contract";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import { RunBody } from "./RunBody";
import { errorLine } from "./runErrorText";
import {
  durationText,
  metaLine,
  oneStepTitle,
  runTotals,
  stepHasDetail,
  type ChildMap,
} from "./runFormat";
import { useClock } from "./useClock";

export interface RunViewProps {
  run: AgentRunState;
  status: "inProgress" | "complete";
  children: ChildMap;
}

function Outcome({ status }: { status: string }) {
  if (status === "error")
    return (
      <span className="flex items-center gap-1 text-destructive">
        <AlertCircle className="size-3.5" />
        Failed
      </span>
    );
  if (status === "cancelled") return <span>Cancelled</span>;
  return (
    <span className="flex items-center gap-1 text-emerald-600">
      <Check className="size-3.5" />
      Done
    </span>
  );
}

// A run of a Build, product-design or founder thread: what ran, its steps, sub-agents and cost.
export const RunCard = memo(function RunCard({ run, status, children }: RunViewProps) {
  const running = status === "inProgress" && run.status === "running";
  const now = useClock(running);
  const oneStep = run.steps.length === 1 ? run.steps[0] : null;
  const kids = children.get(run.runId) ?? [];
  const openable = oneStep !== null && (stepHasDetail(oneStep) || kids.length > 0);
  const [choice, setChoice] = useState<boolean | null>(null);
  if (run.steps.length === 0) return null;
  const open = oneStep === null || (openable && (choice ?? (running || run.status === "error")));
  const totals = runTotals(run, children);
  const meta = metaLine(
    totals.tokens,
    totals.cost,
    durationText(run.startedAt, run.endedAt, running, now),
  );
  const header = (
    <>
      <Workflow className="size-4 shrink-0 text-muted-foreground" />
      <span className={`truncate font-medium ${running ? "kpw-shimmer" : ""}`}>
        {oneStep ? oneStepTitle(oneStep.agentName) : run.flowName}
      </span>
      {oneStep ? <ProviderBadge provider={oneStep.provider} model={oneStep.model} /> : null}
      <span className="ml-auto flex shrink-0 items-center gap-2 text-xs text-muted-foreground">
        {meta}
        {running ? null : <Outcome status={run.status} />}
      </span>
    </>
  );
  return (
    <section
      className="rounded-xl border bg-card p-3 text-sm"
      data-testid="run-card"
      data-status={run.status}
    >
      {openable ? (
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setChoice(!open)}
          className="flex w-full items-center gap-2 text-left"
        >
          {header}
        </button>
      ) : (
        <div className="flex items-center gap-2">{header}</div>
      )}
      {open ? (
        <div className="mt-2">
          <RunBody run={run} children={children} now={now} />
        </div>
      ) : null}
      {run.status === "error" && run.error ? (
        <p className="mt-2 text-xs text-destructive">{errorLine(run.error)}</p>
      ) : null}
    </section>
  );
});
