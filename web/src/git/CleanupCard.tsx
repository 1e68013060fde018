import { Check, Circle, LoaderCircle, X } from "lucide-react";
import type { ReactNode } from "react";

import { Button } from "../ui/button";
import { GitCard } from "./GitCard";
import type { CleanupStep } from "./useCleanup";

const stepIcons: Record<CleanupStep["status"], ReactNode> = {
  pending: <Circle className="size-4 shrink-0 text-muted-foreground" />,
  running: <LoaderCircle className="size-4 shrink-0 animate-spin text-warning" />,
  done: <Check className="size-4 shrink-0 text-success" />,
  error: <X className="size-4 shrink-0 text-destructive" />,
};

// After a merge, one click back to an up-to-date default branch without the merged branch.
export function CleanupCard({
  branch,
  defaultBranch,
  dirty,
  steps,
  running,
  finished,
  onCleanUp,
}: {
  branch: string;
  defaultBranch: string | null;
  dirty: boolean;
  steps: CleanupStep[];
  running: boolean;
  finished: boolean;
  onCleanUp: () => void;
}) {
  return (
    <GitCard
      title="After merge cleanup"
      tone="success"
      text={`One click: checkout ${defaultBranch ?? "main"}, pull latest, then delete ${branch}.`}
    >
      {dirty && !running && !finished ? (
        <p className="text-xs text-warning">Commit or discard local changes before cleaning up.</p>
      ) : null}
      {steps.length > 0 ? (
        <ol className="flex flex-col gap-1 text-xs">
          {steps.map((step) => (
            <li key={step.id} data-status={step.status} className="flex min-w-0 items-center gap-2">
              {stepIcons[step.status]}
              <span className="shrink-0">{step.label}</span>
              {step.error ? (
                <span className="truncate text-destructive" title={step.error}>
                  {step.error}
                </span>
              ) : null}
            </li>
          ))}
        </ol>
      ) : null}
      <Button className="self-start" disabled={running || finished || dirty} onClick={onCleanUp}>
        {running ? "Cleaning up…" : finished ? "Cleaned up" : "Clean up"}
      </Button>
    </GitCard>
  );
}
