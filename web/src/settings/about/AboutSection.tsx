import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";

import { queries } from "../../api/queries";

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[9rem_1fr] gap-3 border-b py-2.5 last:border-b-0">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="font-mono text-xs break-all whitespace-pre-line">{children}</dd>
    </div>
  );
}

export function AboutSection() {
  const info = useQuery(queries.info());
  if (!info.data) {
    return (
      <p className="text-sm text-muted-foreground">
        {info.isPending ? "Loading…" : "App info unavailable."}
      </p>
    );
  }
  const { name, version, repoRoots, dbPath, copilotRuntimeUrl } = info.data;
  return (
    <dl className="rounded-lg border bg-card px-4">
      <Row label="App">
        {name} <span className="text-muted-foreground">v{version}</span>
      </Row>
      <Row label="Repo roots">{repoRoots.length ? repoRoots.join("\n") : "none"}</Row>
      <Row label="Database">{dbPath}</Row>
      <Row label="Copilot runtime">{copilotRuntimeUrl}</Row>
    </dl>
  );
}
