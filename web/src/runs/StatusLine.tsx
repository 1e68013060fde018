import { AlertCircle } from "lucide-react";
import { memo } from "react";

import type { RunViewProps } from "./RunCard";
import { DotLoader } from "../ui/DotLoader";
import { statusText } from "./statusText";

// A Chat run: one line while it works or when it went wrong; nothing once it ended well.
export const StatusLine = memo(function StatusLine({ run, status, children }: RunViewProps) {
  const running = status === "inProgress" && run.status === "running";
  if (!running && run.status === "done") return null;
  if (run.steps.length === 0) return null;
  const failed = run.status === "error";
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="status-line"
      className={`flex items-center gap-2 text-xs ${failed ? "text-destructive" : "text-muted-foreground"}`}
    >
      {running ? (
        <DotLoader className="size-3" />
      ) : failed ? (
        <AlertCircle className="size-3.5" />
      ) : null}
      <span className={running ? "kpw-shimmer" : ""}>{statusText(run, children)}</span>
    </div>
  );
});
