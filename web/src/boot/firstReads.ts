import type { QueryClient } from "@tanstack/react-query";

import { api, type Health } from "../api/client";
import { queries } from "../api/queries";
import { readViewState } from "../layout/viewStore";

// The first screen's reads, asked as the script starts rather than after React's first renders:
// health first, since nothing else is asked until the database opened safely, then at once and
// side by side the projects and the stored project's threads (the longest read of the first
// screen, megabytes with thousands of threads), into the cache the sidebar reads from.
export function startFirstReads(client: QueryClient): Promise<Health> {
  const health = api.health();
  health.then(
    ({ ok }) => {
      if (!ok) return;
      const { activeProjectId, showArchived } = readViewState();
      void client.prefetchQuery(queries.projects());
      if (activeProjectId)
        void client.prefetchQuery(queries.threads(activeProjectId, showArchived, false));
    },
    () => undefined,
  );
  return health;
}
