import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";

// An empty founder thread of a venture cannot start its interview while no provider has a model.
export function ConnectProviderNote({ projectId }: { projectId: string }) {
  const catalog = useQuery(queries.models()).data;
  const project = useQuery(queries.projects()).data?.find((p) => p.id === projectId);
  if (project?.kind !== "venture" || catalog === undefined || catalog.some((m) => m.available))
    return null;
  return (
    <p className="px-3 pt-2 text-xs text-muted-foreground">
      Connect a provider in Settings to start the interview
    </p>
  );
}
