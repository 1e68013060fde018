import { ChevronRight } from "lucide-react";
import { useState } from "react";

import type { AgentRunState, RunStep } from "../api/contract";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import {
  durationText,
  isSubStep,
  metaLine,
  runTotals,
  stepHasDetail,
  stepTokens,
  type ChildMap,
} from "./runFormat";
import { StatusIcon } from "./StatusIcon";
import { StepDetail } from "./StepDetail";

interface BodyProps {
  run: AgentRunState;
  children: ChildMap;
  now: number;
}

function Chevron({ open }: { open: boolean }) {
  return (
    <ChevronRight className={`size-3.5 shrink-0 transition-transform ${open ? "rotate-90" : ""}`} />
  );
}

function StepRow({
  step,
  spawned,
  now,
}: {
  step: RunStep;
  spawned: readonly AgentRunState[];
  now: number;
}) {
  const detail = stepHasDetail(step);
  const [choice, setChoice] = useState<boolean | null>(null);
  const open = detail && (choice ?? (step.status === "running" || step.status === "error"));
  const meta = metaLine(
    stepTokens(step.usage),
    step.usage?.costUsd ?? 0,
    step.status === "pending"
      ? null
      : durationText(step.startedAt, step.endedAt, step.status === "running", now),
  );
  return (
    <li className={isSubStep(step) ? "pl-5" : ""} data-testid="step-row">
      <button
        type="button"
        disabled={!detail}
        aria-expanded={detail ? open : undefined}
        onClick={() => setChoice(!open)}
        className="flex w-full items-center gap-2 py-1 text-left text-xs"
      >
        <StatusIcon
          status={step.status}
          childRunning={spawned.some((c) => c.status === "running")}
        />
        <span className="font-medium">{step.agentName}</span>
        {isSubStep(step) ? null : <ProviderBadge provider={step.provider} model={step.model} />}
        {step.iteration > 1 ? (
          <span className="text-muted-foreground">pass {step.iteration}</span>
        ) : null}
        <span className="ml-auto text-muted-foreground">{meta}</span>
        {detail ? <Chevron open={open} /> : null}
      </button>
      {open ? (
        <div className="pl-5">
          <StepDetail step={step} />
        </div>
      ) : null}
    </li>
  );
}

function ChildRunRow({
  child,
  parentStep,
  children,
  now,
}: { child: AgentRunState; parentStep?: RunStep } & Omit<BodyProps, "run">) {
  const [open, setOpen] = useState(false);
  const first = child.steps[0];
  const showBadge =
    first &&
    (!parentStep || first.provider !== parentStep.provider || first.model !== parentStep.model);
  const totals = runTotals(child, children);
  const meta = metaLine(
    totals.tokens,
    totals.cost,
    durationText(child.startedAt, child.endedAt, child.status === "running", now),
  );
  return (
    <li className="pl-5" data-testid="child-run">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 py-1 text-left text-xs"
      >
        <StatusIcon status={child.status} />
        <span className="font-medium">{child.spawnLabel || child.flowName}</span>
        {showBadge ? <ProviderBadge provider={first.provider} model={first.model} /> : null}
        <span className="ml-auto text-muted-foreground">{meta}</span>
        <Chevron open={open} />
      </button>
      {open ? <RunBody run={child} children={children} now={now} /> : null}
    </li>
  );
}

// A run's steps with the sub-agents each spawned, or the one step's detail and its children.
export function RunBody({ run, children, now }: BodyProps) {
  const kids = children.get(run.runId) ?? [];
  const stepIds = new Set(run.steps.map((s) => s.id));
  const orphans = kids.filter((c) => !c.spawnStepId || !stepIds.has(c.spawnStepId));
  if (run.steps.length === 1) {
    return (
      <div className="pl-5">
        <StepDetail step={run.steps[0]} closingError={run.status === "error" ? run.error : null} />
        <ul>
          {kids.map((c) => (
            <ChildRunRow
              key={c.runId}
              child={c}
              parentStep={run.steps[0]}
              children={children}
              now={now}
            />
          ))}
        </ul>
      </div>
    );
  }
  return (
    <ul className="flex flex-col">
      {run.steps.map((step) => {
        const spawned = kids.filter((c) => c.spawnStepId === step.id);
        return [
          <StepRow key={step.id} step={step} spawned={spawned} now={now} />,
          ...spawned.map((c) => (
            <ChildRunRow key={c.runId} child={c} parentStep={step} children={children} now={now} />
          )),
        ];
      })}
      {orphans.map((c) => (
        <ChildRunRow key={c.runId} child={c} children={children} now={now} />
      ))}
    </ul>
  );
}
