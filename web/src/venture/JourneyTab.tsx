import { useQuery } from "@tanstack/react-query";
import {
  ArrowRight,
  BookOpen,
  Flag,
  FlaskConical,
  Pencil,
  Rocket,
  X,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { NextStep } from "../api/contract";
import { queries } from "../api/queries";
import { useViewStore } from "../layout/viewStore";
import { isTextListMap, isTextMap, usePref } from "../prefs/storage";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { useBuildHandoff } from "./buildHandoff";
import { CheckpointDialog, type Checkpoint } from "./CheckpointDialog";
import { useFounderThreadWith } from "./founderThread";
import { Glossed } from "./Glossed";
import {
  blankDecision,
  decisionFrom,
  latestGates,
  newestGate,
  openAssumptions,
  phaseStatus,
  scorecardOpens,
} from "./journey";
import { actStart, acts, gateReviewPrompt, phases, workPrompt } from "./phases";
import { PhaseCard } from "./PhaseCard";

const stepIcons: Record<string, LucideIcon> = {
  work: Pencil,
  checkpoint: Flag,
  test: FlaskConical,
  mine: BookOpen,
  build: Rocket,
};

const stoppedTitles: Record<string, string> = {
  kill: "This venture was stopped successfully",
  pivot: "Pivot recorded",
  validate: "More validation required",
};

function NextSteps({
  steps,
  onUse,
}: {
  steps: readonly NextStep[];
  onUse: (prefill: string) => void;
}) {
  if (steps.length === 0) return null;
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">Suggested next steps</h3>
      {steps.map((step, i) => {
        const Icon = stepIcons[step.kind];
        return (
          <button
            key={i}
            type="button"
            onClick={() => onUse(step.prefill)}
            className="group flex items-center gap-3 rounded-lg border bg-card p-2.5 text-left hover:border-intent"
          >
            {Icon ? (
              <Icon className="size-4 shrink-0 text-intent-ink" />
            ) : (
              <span className="size-4 shrink-0" />
            )}
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="text-sm font-medium">{step.label}</span>
              <span className="text-xs text-muted-foreground">{step.detail}</span>
            </span>
            <ArrowRight className="size-4 shrink-0 opacity-0 group-hover:opacity-100" />
          </button>
        );
      })}
    </section>
  );
}

// The co-founder's scorecard of the current phase opens the dialog once: not again in this view,
// and never again once dismissed.
function useScorecardCheckpoint(
  projectId: string,
  currentPhase: number | undefined,
  checkpoint: Checkpoint | null,
  open: (checkpoint: Checkpoint) => void,
) {
  // Read only once the current phase is known, so no other phase's scorecard opens.
  const phase = currentPhase ?? 0;
  const scorecard = useQuery({
    ...queries.pendingScorecard(projectId, phase),
    enabled: currentPhase !== undefined,
  }).data;
  const [dismissed, setDismissed] = usePref("kpw.venture.scorecardDismissed", {}, isTextMap);
  const lastOpened = useRef<string | null>(null);
  useEffect(() => {
    if (!scorecardOpens(scorecard, checkpoint !== null, lastOpened.current, dismissed[projectId]))
      return;
    if (!scorecard) return;
    lastOpened.current = JSON.stringify(scorecard);
    open({ phase, scorecard, decision: decisionFrom(phase, scorecard) });
  }, [scorecard, checkpoint, dismissed, projectId, phase, open]);
  return (shown: Checkpoint) => {
    if (shown.scorecard)
      setDismissed((before) => ({ ...before, [projectId]: JSON.stringify(shown.scorecard) }));
  };
}

// The founder's path through the venture's phases, its decisions and what to do next.
export function JourneyTab({
  projectId,
  threadId,
  onOpenArtifact,
}: {
  projectId: string;
  threadId: string;
  onOpenArtifact: (slug: string) => void;
}) {
  const view = useViewStore();
  const state = useQuery(queries.ventureState(projectId));
  const gates = useQuery(queries.phaseGates(projectId)).data ?? [];
  const steps = useQuery(queries.ventureNextSteps(projectId)).data ?? [];
  const assumptions = useQuery(queries.assumptions(projectId));
  const artifacts = useQuery(queries.artifacts(projectId)).data ?? [];
  const [introsDismissed, setIntrosDismissed] = usePref(
    "kpw.venture.actIntroDismissed",
    {},
    isTextListMap,
  );
  const [checkpoint, setCheckpoint] = useState<Checkpoint | null>(null);
  const current = state.data?.currentPhase ?? 0;
  const dismissScorecard = useScorecardCheckpoint(
    projectId,
    state.data?.currentPhase,
    checkpoint,
    setCheckpoint,
  );
  const founderThread = useFounderThreadWith(projectId);
  const handoff = useBuildHandoff(projectId);
  const [handingOff, setHandingOff] = useState(false);

  const latest = latestGates(gates);
  const newest = newestGate(gates);
  const dismissedActs = introsDismissed[projectId] ?? [];
  const openByHand = (phase: number) =>
    setCheckpoint({ phase, scorecard: null, decision: blankDecision(phase) });
  const open = openAssumptions(assumptions.data ?? []);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-4">
      <header className="flex items-start gap-3">
        <div className="flex flex-1 flex-col gap-1">
          <h2 className="text-base font-semibold">Founder journey</h2>
          <p className="text-xs text-muted-foreground">
            Your progress from idea to build. Work on anything, any time.
          </p>
        </div>
        <Badge tone="outline">Phase {current}</Badge>
        <Button
          size="sm"
          variant="outline"
          onClick={() => view.prefillThread(threadId, gateReviewPrompt(current))}
        >
          <Flag /> Checkpoint
        </Button>
      </header>

      {newest?.phase === 8 && newest.verdict === "build" ? (
        <section
          role="status"
          className="flex items-center gap-3 rounded-lg border border-primary bg-primary/5 p-3"
        >
          <Rocket className="size-5 shrink-0 text-primary" />
          <div className="flex flex-1 flex-col">
            <p className="font-medium">Ready for build handoff</p>
            <p className="text-xs text-muted-foreground">
              Choose a repository and launch Plan → Build with the PRD, MVP scope, and UX flow
              attached.
            </p>
          </div>
          <Button
            disabled={handingOff}
            onClick={() => {
              setHandingOff(true);
              void handoff().finally(() => setHandingOff(false));
            }}
          >
            Start build
          </Button>
        </section>
      ) : null}
      {newest && newest.verdict in stoppedTitles ? (
        <section
          role="status"
          className={`flex flex-col gap-1 rounded-lg border p-3 ${
            newest.verdict === "kill"
              ? "border-destructive/50 bg-destructive/10"
              : "border-warning/50 bg-warning/10"
          }`}
        >
          <p className="font-medium">{stoppedTitles[newest.verdict]}</p>
          <p className="text-xs">
            {newest.rationale} The evidence and artifacts remain available; you can revisit any
            phase or say “that’s not what I meant — use the PRD agent” in chat to re-route.
          </p>
        </section>
      ) : null}

      <NextSteps steps={steps} onUse={founderThread} />

      {acts.map(({ act, intro }) => (
        <section key={act} className="flex flex-col gap-2">
          <h3 className="text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">
            {act}
          </h3>
          {current >= actStart(act) && !dismissedActs.includes(act) ? (
            <div className="flex items-start gap-2 rounded-lg bg-muted/50 p-3 text-xs">
              <p className="flex-1">
                <Glossed text={intro} />
              </p>
              <IconAction
                label={`Dismiss ${act} intro`}
                icon={<X />}
                onClick={() =>
                  setIntrosDismissed((before) => ({
                    ...before,
                    [projectId]: [...dismissedActs, act],
                  }))
                }
              />
            </div>
          ) : null}
          <ol className="flex flex-col gap-2">
            {phases
              .filter((p) => p.act === act)
              .map((phase) => (
                <PhaseCard
                  key={phase.index}
                  phase={phase}
                  status={phaseStatus(phase.index, current, latest)}
                  state={state.data}
                  artifacts={artifacts}
                  gate={latest.get(phase.index)}
                  onWork={() => view.prefillThread(threadId, workPrompt(phase.index))}
                  onCheckpoint={() => openByHand(phase.index)}
                  onOpenArtifact={onOpenArtifact}
                />
              ))}
          </ol>
        </section>
      ))}

      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">
          <Glossed text="Riskiest open assumptions" />
        </h3>
        {open.length === 0 ? (
          <p className="text-xs text-muted-foreground">No open assumptions.</p>
        ) : (
          <ul className="flex flex-col gap-1.5">
            {open.map((a) => (
              <li key={a.id} className="flex items-start gap-2 text-xs">
                <Badge tone="warning">Risk {a.riskRank}</Badge>
                <span>{a.statement}</span>
              </li>
            ))}
          </ul>
        )}
      </section>

      {checkpoint ? (
        <CheckpointDialog
          projectId={projectId}
          checkpoint={checkpoint}
          onOpenArtifact={onOpenArtifact}
          onClose={(recorded) => {
            if (!recorded) dismissScorecard(checkpoint);
            setCheckpoint(null);
          }}
        />
      ) : null}
    </div>
  );
}
