import { AlertCircle, Check, Circle, CircleDashed } from "lucide-react";

import { DotLoader } from "../ui/DotLoader";

export type StepStatus = "pending" | "running" | "done" | "error" | "skipped" | string;

// A loader while running (a plain circle when a spawned child shows the activity instead).
export function StatusIcon({
  status,
  childRunning = false,
}: {
  status: StepStatus;
  childRunning?: boolean;
}) {
  if (status === "running")
    return childRunning ? (
      <Circle className="size-3.5 text-muted-foreground" />
    ) : (
      <DotLoader className="text-intent-ink" label="Running" />
    );
  if (status === "done") return <Check className="size-3.5 text-emerald-600" />;
  if (status === "error") return <AlertCircle className="size-3.5 text-destructive" />;
  return <CircleDashed className="size-3.5 text-muted-foreground" />;
}
