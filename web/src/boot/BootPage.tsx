import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";

import { api, type Health } from "../api/client";
import { errorText } from "../api/changes";
import { queries } from "../api/queries";

function RecoveryPage({ health }: { health: Health }) {
  return (
    <main className="kpw-recovery">
      <h1>Database recovery required</h1>
      <p>
        Vorlik left the original database untouched and blocked normal operation so no new work
        can be lost.
      </p>
      <p className="kpw-highlight">{health.startupError}</p>
      <p>Database path</p>
      <pre className="kpw-mono">{health.dbPath}</pre>
      <p>
        Before a pending migration, Vorlik requires a timestamped <code>.pre-migration-*.bak</code>{" "}
        backup beside the database; check that location before restoring or replacing files.
      </p>
      <button type="button" onClick={() => window.location.reload()}>
        Retry opening database
      </button>
    </main>
  );
}

function AppInfoPanel() {
  const info = useQuery(queries.info());
  if (info.isPending) return <p>Loading…</p>;
  if (info.isError) return <p role="alert">{errorText(info.error, "Unable to load app info")}</p>;
  return (
    <dl className="kpw-about" data-testid="app-info">
      <dt>Name</dt>
      <dd>{info.data.name}</dd>
      <dt>Version</dt>
      <dd>{info.data.version}</dd>
      <dt>Database path</dt>
      <dd>{info.data.dbPath}</dd>
    </dl>
  );
}

type Gate = { state: "loading" } | { state: "ready"; health: Health } | { state: "failed"; message: string };

// The health gate: nothing else is asked of the native side until the database opened safely.
export function BootPage() {
  const [gate, setGate] = useState<Gate>({ state: "loading" });
  useEffect(() => {
    api.health().then(
      (health) => setGate({ state: "ready", health }),
      (error) => setGate({ state: "failed", message: errorText(error, "Unexpected error") }),
    );
  }, []);

  if (gate.state === "loading") return <p className="kpw-boot">Opening Vorlik…</p>;
  if (gate.state === "failed") {
    return (
      <main className="kpw-display-error">
        <h1>Vorlik hit a display error</h1>
        <pre className="kpw-mono">{gate.message}</pre>
      </main>
    );
  }
  if (!gate.health.ok) return <RecoveryPage health={gate.health} />;
  return (
    <main className="kpw-boot-ready">
      <h1>Vorlik</h1>
      <AppInfoPanel />
    </main>
  );
}
