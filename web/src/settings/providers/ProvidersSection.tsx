import { useQuery } from "@tanstack/react-query";
import { Lock, TriangleAlert } from "lucide-react";

import { queries } from "../../api/queries";
import { useView } from "../../layout/viewStore";
import { useAnyRunning } from "../../runs/runningThreads";
import { ProviderCard } from "./ProviderCard";

const placeholderCards = 10;

function Placeholders() {
  return (
    <div aria-hidden className="flex flex-col gap-3">
      {Array.from({ length: placeholderCards }, (_, i) => (
        <div key={i} className="h-28 animate-pulse rounded-lg border bg-muted/50" />
      ))}
    </div>
  );
}

function Cards({ locked }: { locked: boolean }) {
  const statuses = useQuery(queries.providers());
  const config = useQuery(queries.providerConfig());
  const asked = useView((s) => s.settingsProvider);
  if (statuses.isPending || config.isPending) return <Placeholders />;
  // A failed read of the statuses reads as no providers at all.
  if (!statuses.data?.length) {
    return <p className="text-sm text-muted-foreground">No providers configured.</p>;
  }
  if (!config.data) return null;
  return (
    <div className="flex flex-col gap-3">
      {statuses.data.map((status) => (
        <ProviderCard
          key={status.provider}
          status={status}
          config={config.data}
          locked={locked}
          asked={status.provider === asked}
        />
      ))}
    </div>
  );
}

export function ProvidersSection() {
  // The commands refuse these changes during runs too; the page refuses them first.
  const locked = useAnyRunning();
  return (
    <div className="flex flex-col gap-4">
      <p className="flex items-start gap-2 rounded-lg border bg-muted/40 p-3 text-xs text-muted-foreground">
        <Lock className="mt-px size-3.5 shrink-0" />
        Keys and paths are stored encrypted in the local database. Providers without credentials
        stay visible but can’t run until set up.
      </p>
      {locked ? (
        <p
          role="alert"
          className="flex items-start gap-2 rounded-lg border border-warning/40 bg-warning/10 p-3 text-xs text-warning"
        >
          <TriangleAlert className="mt-px size-3.5 shrink-0" />
          Stop active agents before changing provider credentials, accounts, endpoints, or CLI
          paths.
        </p>
      ) : null}
      <Cards locked={locked} />
    </div>
  );
}
