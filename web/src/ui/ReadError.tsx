import { RotateCw } from "lucide-react";

import { errorText } from "../api/changes";
import { Button } from "./button";

// A read that failed, in place of what it would have shown: what could not be loaded, the
// error's message and a way to try again.
export function ReadError({
  what,
  error,
  onRetry,
  className = "",
}: {
  what: string;
  error: unknown;
  onRetry: () => void;
  className?: string;
}) {
  return (
    <div role="alert" className={`flex flex-col items-start gap-2 text-xs ${className}`}>
      <p className="font-medium text-foreground">{what}</p>
      <p className="break-words text-muted-foreground">{errorText(error, "Unexpected error")}</p>
      <Button variant="outline" size="sm" onClick={onRetry}>
        <RotateCw /> Retry
      </Button>
    </div>
  );
}
