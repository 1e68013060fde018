import { Button } from "../ui/button";

export function ErrorBanner({
  connectionError,
  runError,
  onRetry,
  onDismiss,
  onOpenSettings,
}: {
  connectionError: string | null;
  runError: string | null;
  onRetry: () => void;
  onDismiss: () => void;
  onOpenSettings: () => void;
}) {
  const text = connectionError ?? runError;
  if (text === null) return null;
  const connection = connectionError !== null;
  return (
    <div
      role="alert"
      className="animate-kpw-in mx-auto mb-2 flex w-full max-w-3xl items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/5 p-3 text-sm"
    >
      <div className="min-w-0 flex-1">
        <p className="font-medium">
          {connection ? "Conversation connection failed" : "Agent run failed"}
        </p>
        <p className="text-muted-foreground break-words">{text}</p>
      </div>
      {connection ? null : (
        <Button variant="ghost" size="sm" onClick={onOpenSettings}>
          Open Settings
        </Button>
      )}
      <Button variant="outline" size="sm" onClick={connection ? onRetry : onDismiss}>
        {connection ? "Retry" : "Dismiss"}
      </Button>
    </div>
  );
}
