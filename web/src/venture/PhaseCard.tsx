import { Check, Flag } from "lucide-react";

import type { Artifact, PhaseGate, VentureState } from "../api/contract";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { Glossed } from "./Glossed";
import { disagreement, type PhaseStatus } from "./journey";
import type { Phase } from "./phases";
import { tintBadge, verdictOf } from "./verdicts";

// What a phase without written-up artifacts shows in their place.
function emptySlotLine(phase: Phase, status: PhaseStatus) {
  if (status === "upcoming") return "Upcoming";
  if (phase.slots.length > 0) return "Nothing written up yet — ask your co-founder to work on this";
  if (phase.index === 0) return "Setup — no document needed";
  if (phase.index === 5) return "Learnings live in the Evidence tab";
  return "The decision itself is the outcome";
}

function GateNote({ gate }: { gate: PhaseGate }) {
  const differs = disagreement(gate);
  return (
    <div className="flex flex-col gap-1 px-3 pb-1 text-xs text-muted-foreground">
      <p>{gate.rationale}</p>
      {gate.recommendation !== "" ? (
        <p>
          {differs ? (
            <strong className="font-semibold text-foreground">
              You chose {differs.chosen}; your co-founder suggested {differs.suggested}.{" "}
            </strong>
          ) : null}
          <em>Co-founder’s take: {gate.recommendation}</em>
        </p>
      ) : null}
    </div>
  );
}

export function PhaseCard({
  phase,
  status,
  state,
  artifacts,
  gate,
  onWork,
  onCheckpoint,
  onOpenArtifact,
}: {
  phase: Phase;
  status: PhaseStatus;
  state: VentureState | undefined;
  artifacts: readonly Artifact[];
  gate: PhaseGate | undefined;
  onWork: () => void;
  onCheckpoint: () => void;
  onOpenArtifact: (slug: string) => void;
}) {
  const current = status === "current";
  const written = phase.slots.flatMap((slot) => {
    const id = state?.[slot];
    const artifact = id ? artifacts.find((a) => a.id === id) : undefined;
    return artifact ? [artifact] : [];
  });
  const verdict = gate ? verdictOf(gate.verdict) : undefined;
  return (
    <li
      className="flex flex-col gap-1"
      data-testid="phase-card"
      data-phase={phase.index}
      data-status={status}
    >
      <div
        aria-current={current ? "step" : undefined}
        className={`flex items-start gap-3 rounded-lg border p-3 ${
          current
            ? "border-primary bg-primary/5 shadow-[inset_3px_0_0_var(--color-primary)]"
            : "bg-card"
        }`}
      >
        <span
          className={`flex size-6 shrink-0 items-center justify-center rounded-full border text-xs font-semibold ${
            current ? "border-primary text-primary" : ""
          }`}
        >
          {status === "done" ? <Check aria-label="Done" className="size-3.5" /> : phase.index}
        </span>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex flex-wrap items-center gap-2">
            <button
              type="button"
              onClick={onWork}
              className="text-left font-medium text-link hover:underline"
            >
              {phase.question}
            </button>
            {verdict ? (
              <span className={`rounded-md px-1.5 text-xs font-medium ${tintBadge[verdict.tint]}`}>
                {verdict.label}
              </span>
            ) : null}
          </div>
          <p className="text-xs text-muted-foreground">
            <Glossed text={phase.name} />
          </p>
          {written.length > 0 ? (
            <div className="flex flex-wrap gap-2 text-xs">
              {written.map((a) => (
                <button
                  key={a.id}
                  type="button"
                  className="text-link hover:underline"
                  onClick={() => onOpenArtifact(a.slug)}
                >
                  <Glossed text={a.title} />
                </button>
              ))}
            </div>
          ) : (
            <p className="text-xs text-muted-foreground">{emptySlotLine(phase, status)}</p>
          )}
        </div>
        {current ? (
          <Button size="sm" variant="outline" onClick={onCheckpoint}>
            Checkpoint
          </Button>
        ) : (
          <IconAction
            label={`Checkpoint — ${phase.question}`}
            icon={<Flag />}
            onClick={onCheckpoint}
          />
        )}
      </div>
      {gate ? <GateNote gate={gate} /> : null}
    </li>
  );
}
