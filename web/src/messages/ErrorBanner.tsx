import { useState } from "react";

import type { ProviderKind } from "../api/records";
import { Button } from "../ui/button";
import { readRunError } from "../runs/runErrorText";

interface Shown {
  connection: boolean;
  text: string;
  provider: ProviderKind | null;
}

// The connection error wins over a run error. The banner slides out with the last text it
// showed, then leaves the page. Settings is offered only for a failure it can mend, and opens
// on that provider's card.
export function ErrorBanner({
  connectionError,
  runError,
  titleOf,
  onRetry,
  onDismiss,
  onOpenSettings,
}: {
  connectionError: string | null;
  runError: string | null;
  titleOf: (threadId: string) => string | undefined;
  onRetry: () => void;
  onDismiss: () => void;
  onOpenSettings: (provider: ProviderKind) => void;
}) {
  const [last, setLast] = useState<Shown | null>(null);
  const current: Shown | null =
    connectionError !== null
      ? { connection: true, text: connectionError, provider: null }
      : runError !== null
        ? { connection: false, ...readRunError(runError, titleOf) }
        : null;
  if (current && (current.text !== last?.text || current.connection !== last.connection))
    setLast(current);
  const shown = current ?? last;
  if (!shown) return null;
  const leaving = current === null;
  const provider = shown.provider;
  return (
    <div
      role={leaving ? undefined : "alert"}
      aria-hidden={leaving || undefined}
      onAnimationEnd={(e) => leaving && e.target === e.currentTarget && setLast(null)}
      className={`${leaving ? "kpw-banner-out pointer-events-none" : "kpw-banner-in"} mx-auto mb-2 flex w-full max-w-3xl items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/5 p-3 text-sm`}
    >
      <div className="min-w-0 flex-1">
        <p className="font-medium">
          {shown.connection ? "Conversation connection failed" : "Agent run failed"}
        </p>
        <p className="break-words text-muted-foreground">{shown.text}</p>
      </div>
      {provider === null ? null : (
        <Button variant="ghost" size="sm" onClick={() => onOpenSettings(provider)}>
          Open Settings
        </Button>
      )}
      <Button variant="outline" size="sm" onClick={shown.connection ? onRetry : onDismiss}>
        {shown.connection ? "Retry" : "Dismiss"}
      </Button>
    </div>
  );
}
