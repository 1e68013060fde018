import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";

import { changes, errorText } from "../api/changes";
import type { Artifact, GateScorecard } from "../api/contract";
import { queries } from "../api/queries";
import { Button } from "../ui/button";
import { Dialog } from "../ui/dialog";
import { Textarea } from "../ui/field";
import { Choice } from "./Choice";
import { recommendationText, type Decision } from "./journey";
import { phases, questionOf } from "./phases";
import { tintText, verdictOf, verdictsFor, type Verdict } from "./verdicts";

export interface Checkpoint {
  phase: number;
  scorecard: GateScorecard | null;
  decision: Decision;
}

// A scorecard point that names one of the project's artifacts opens it.
function Point({
  text,
  artifacts,
  onOpenArtifact,
}: {
  text: string;
  artifacts: readonly Artifact[];
  onOpenArtifact: (slug: string) => void;
}) {
  const lower = text.toLowerCase();
  const named = artifacts.find((a) => a.title !== "" && lower.includes(a.title.toLowerCase()));
  return (
    <li>
      {named ? (
        <button
          type="button"
          className="text-left text-link hover:underline"
          onClick={() => onOpenArtifact(named.slug)}
        >
          {text}
        </button>
      ) : (
        text
      )}
    </li>
  );
}

function Points({
  title,
  items,
  tone,
  artifacts,
  onOpenArtifact,
}: {
  title: string;
  items: readonly string[];
  tone: string;
  artifacts: readonly Artifact[];
  onOpenArtifact: (slug: string) => void;
}) {
  if (items.length === 0) return null;
  return (
    <div className="flex flex-col gap-1">
      <p className={`text-xs font-semibold ${tone}`}>{title}</p>
      <ul className="list-disc pl-5 text-xs">
        {items.map((item, i) => (
          <Point key={i} text={item} artifacts={artifacts} onOpenArtifact={onOpenArtifact} />
        ))}
      </ul>
    </div>
  );
}

// Records the founder's call for a phase, from a blank page or from the co-founder's scorecard.
export function CheckpointDialog({
  projectId,
  checkpoint,
  onClose,
  onOpenArtifact,
}: {
  projectId: string;
  checkpoint: Checkpoint;
  onClose: (recorded: boolean) => void;
  onOpenArtifact: (slug: string) => void;
}) {
  const cache = useQueryClient();
  const { phase, scorecard } = checkpoint;
  const [decision, setDecision] = useState(checkpoint.decision);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const artifacts = useQuery(queries.artifacts(projectId)).data ?? [];
  const set = (patch: Partial<Decision>) => setDecision((d) => ({ ...d, ...patch }));
  const chosen = verdictOf(decision.verdict);
  const recommended = scorecard ? verdictOf(scorecard.recommendation) : undefined;

  async function record() {
    setBusy(true);
    setError(null);
    try {
      await changes(cache).decidePhaseGate(projectId, {
        phase,
        verdict: decision.verdict,
        targetPhase: decision.verdict === "loop_back" ? decision.target : null,
        rationale: decision.rationale,
        recommendation: recommendationText(scorecard),
      });
      onClose(true);
    } catch (failure) {
      setError(errorText(failure, "The decision could not be recorded."));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose(false)}
      className="max-w-lg"
      title={`Checkpoint — ${questionOf(phase)}`}
      description={`Phase ${phase} gate · ${
        scorecard
          ? "Your co-founder’s checkpoint is ready — adjust anything, the call is yours."
          : "Record your decision. The venture remains browsable for every verdict."
      }`}
      footer={
        <>
          <Button variant="outline" onClick={() => onClose(false)}>
            Cancel
          </Button>
          <Button disabled={busy || decision.rationale.trim() === ""} onClick={() => void record()}>
            Record decision
          </Button>
        </>
      }
    >
      <div className="flex min-h-0 flex-col gap-3 overflow-y-auto">
        {scorecard ? (
          <div
            className="flex flex-col gap-2 rounded-lg border bg-muted/40 p-3"
            data-testid="scorecard"
          >
            <p>
              Your co-founder recommends:{" "}
              <strong>{recommended?.label ?? scorecard.recommendation}</strong>
            </p>
            <p className="text-muted-foreground">{scorecard.summary}</p>
            {(
              [
                ["Evidence for", scorecard.evidenceFor, "text-success"],
                ["Evidence against", scorecard.evidenceAgainst, "text-warning"],
                ["Open risks", scorecard.openRisks, "text-muted-foreground"],
              ] as const
            ).map(([title, items, tone]) => (
              <Points
                key={title}
                title={title}
                items={items}
                tone={tone}
                artifacts={artifacts}
                onOpenArtifact={onOpenArtifact}
              />
            ))}
          </div>
        ) : null}
        <div className="flex flex-wrap items-center gap-2">
          <Choice<Verdict>
            label="Verdict"
            value={decision.verdict}
            className={chosen ? tintText[chosen.tint] : ""}
            onChange={(verdict) => set({ verdict })}
            options={verdictsFor(phase).map((value) => {
              const v = verdictOf(value)!;
              return {
                value,
                label: v.label,
                item: (
                  <span className="flex flex-col">
                    <span className={`font-medium ${tintText[v.tint]}`}>{v.label}</span>
                    <span className="text-muted-foreground">{v.description}</span>
                  </span>
                ),
              };
            })}
          />
          {decision.verdict === "loop_back" ? (
            <Choice
              label="Return to phase"
              value={String(decision.target)}
              onChange={(target) => set({ target: Number(target) })}
              options={phases.map((p) => ({
                value: String(p.index),
                label: `Phase ${p.index}: ${p.name}`,
              }))}
            />
          ) : null}
        </div>
        <Textarea
          aria-label="Rationale"
          placeholder="What makes this the right call, given what you've learned?"
          value={decision.rationale}
          onChange={(e) => set({ rationale: e.target.value })}
        />
        {error ? (
          <p role="alert" className="text-xs text-destructive">
            {error}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}
