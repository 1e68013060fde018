import type { QueryClient } from "@tanstack/react-query";

import { api, type Health } from "../api/client";
import { queries } from "../api/queries";
import { storedActiveProjectId } from "../layout/storedProject";

// The first screen's reads, asked by the page's first script, before the rest of the page has
// been compiled: health first, since nothing else is asked until the database opened safely,
// then at once and side by side the projects and the stored project's threads (the longest read
// of the first screen, megabytes with thousands of threads), into the cache the sidebar reads
// from. The sidebar starts with archived threads hidden.
export function startFirstReads(client: QueryClient): Promise<Health> {
  const health = api.health();
  health.then(
    ({ ok }) => {
      if (!ok) return;
      const activeProjectId = storedActiveProjectId();
      void client.prefetchQuery(queries.projects());
      if (activeProjectId)
        void client.prefetchQuery(queries.threads(activeProjectId, false, false));
    },
    () => undefined,
  );
  return health;
}
