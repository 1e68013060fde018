import { startTransition, useEffect, useState, type ReactNode } from "react";

import type { Health } from "../api/client";
import { errorText } from "../api/changes";
import { DisplayErrorPage } from "../shell/boundaries";
import { ErrorBox, ErrorPanel } from "../shell/ErrorPanel";
import { Button } from "../ui/button";

function RecoveryPage({ health }: { health: Health }) {
  return (
    <ErrorPanel
      title="Database recovery required"
      actions={<Button onClick={() => window.location.reload()}>Retry opening database</Button>}
    >
      <p className="text-muted-foreground">
        Vorlik left the original database untouched and blocked normal operation so no new work can
        be lost.
      </p>
      <p className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-destructive">
        {health.startupError}
      </p>
      <p className="font-medium">Database path</p>
      <ErrorBox>{health.dbPath}</ErrorBox>
      <p className="text-muted-foreground">
        Before a pending migration, Vorlik requires a timestamped <code>.pre-migration-*.bak</code>{" "}
        backup beside the database; check that location before restoring or replacing files.
      </p>
    </ErrorPanel>
  );
}

type Gate =
  { state: "loading" } | { state: "ready"; health: Health } | { state: "failed"; message: string };

// Shows the app once `health`, asked before anything else, says the database opened safely.
export function HealthGate({ health, children }: { health: Promise<Health>; children: ReactNode }) {
  const [gate, setGate] = useState<Gate>({ state: "loading" });
  useEffect(() => {
    health.then(
      // The whole layout is drawn for the first time here; as a transition React draws it in
      // slices that give the page's thread back, where a plain update held it for over 100 ms
      // while the thread list was arriving. "Opening Vorlik…" stays until the layout is whole.
      (answer) => startTransition(() => setGate({ state: "ready", health: answer })),
      (error) => setGate({ state: "failed", message: errorText(error, "Unexpected error") }),
    );
  }, [health]);

  if (gate.state === "loading") {
    return <p className="p-6 text-sm text-muted-foreground">Opening Vorlik…</p>;
  }
  if (gate.state === "failed") return <DisplayErrorPage message={gate.message} />;
  if (!gate.health.ok) return <RecoveryPage health={gate.health} />;
  return <>{children}</>;
}
