import { AlertCircle, Check, Circle, CircleDashed, Loader2 } from "lucide-react";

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
      <Loader2 className="size-3.5 animate-spin text-intent-ink" aria-label="Running" />
    );
  if (status === "done") return <Check className="size-3.5 text-emerald-600" />;
  if (status === "error") return <AlertCircle className="size-3.5 text-destructive" />;
  return <CircleDashed className="size-3.5 text-muted-foreground" />;
}
