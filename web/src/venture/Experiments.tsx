import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";

import { changes, failureLabels, failureText } from "../api/changes";
import type { Experiment } from "../api/contract";
import { queries } from "../api/queries";
import { Button } from "../ui/button";
import { Input } from "../ui/field";
import { Choice } from "./Choice";
import { experimentStatuses } from "./vocabulary";

const noAssumption = "";

function ExperimentRow({
  experiment,
  onUpdate,
}: {
  experiment: Experiment;
  onUpdate: (input: { status?: string; result?: string }) => Promise<unknown>;
}) {
  // The typed result stays in the field when saving it fails.
  const [result, setResult] = useState(experiment.result);
  const [saved, setSaved] = useState(experiment.result);
  if (saved !== experiment.result) {
    setSaved(experiment.result);
    setResult(experiment.result);
  }
  return (
    <li
      className="flex flex-col gap-1.5 rounded-lg border bg-card p-2.5 text-sm"
      data-testid="experiment"
    >
      <p>Threshold: {experiment.decidedThreshold}</p>
      <div className="flex items-center gap-2">
        <Input
          aria-label="Observed result"
          placeholder="Observed result"
          value={result}
          onChange={(e) => setResult(e.target.value)}
          onBlur={() => {
            if (result !== experiment.result) void onUpdate({ result });
          }}
        />
        <Choice
          label={`Status for ${experiment.decidedThreshold}`}
          value={experiment.status}
          options={experimentStatuses}
          onChange={(status) => void onUpdate({ status })}
        />
      </div>
    </li>
  );
}

// The tests the venture runs: decided before they start, recorded when they end.
export function Experiments({ projectId }: { projectId: string }) {
  const cache = useQueryClient();
  const experiments = useQuery(queries.experiments(projectId)).data ?? [];
  const assumptions = useQuery(queries.assumptions(projectId)).data ?? [];
  const [assumptionId, setAssumptionId] = useState(noAssumption);
  const [threshold, setThreshold] = useState("");
  const [creating, setCreating] = useState(false);
  const change = changes(cache);

  const create = () => {
    setCreating(true);
    change
      .createExperiment(projectId, {
        assumptionId: assumptionId === noAssumption ? null : assumptionId,
        decidedThreshold: threshold.trim(),
      })
      .then(() => setThreshold(""))
      .catch((error: unknown) => toast.error(failureText(failureLabels.createExperiment, error)))
      .finally(() => setCreating(false));
  };
  const update = (id: string, input: { status?: string; result?: string }) =>
    change
      .updateExperiment(projectId, id, input)
      .catch((error: unknown) => toast.error(failureText(failureLabels.updateExperiment, error)));

  return (
    <section className="flex flex-col gap-2" aria-label="Tests we're running">
      <h3 className="text-sm font-semibold">Tests we're running</h3>
      <p className="text-xs text-muted-foreground">
        Set the result that would settle it before you start, then record what actually happened.
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <Choice
          label="Assumption"
          value={assumptionId}
          onChange={setAssumptionId}
          className="max-w-60"
          options={[
            { value: noAssumption, label: "No linked assumption" },
            ...assumptions.map((a) => ({ value: a.id, label: a.statement })),
          ]}
        />
        <Input
          aria-label="Decision threshold"
          placeholder="Decision threshold"
          className="min-w-40 flex-1"
          value={threshold}
          onChange={(e) => setThreshold(e.target.value)}
        />
        <Button size="sm" disabled={creating || threshold.trim() === ""} onClick={create}>
          Add experiment
        </Button>
      </div>
      <ul className="flex flex-col gap-1.5">
        {experiments.map((e) => (
          <ExperimentRow key={e.id} experiment={e} onUpdate={(input) => update(e.id, input)} />
        ))}
      </ul>
    </section>
  );
}
