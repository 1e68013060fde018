import type { QueryClient } from "@tanstack/react-query";

import { api, type Health } from "../api/client";
import { queries } from "../api/queries";
import { resolveActiveProject } from "../layout/activeProject";
import { storedActiveProjectId } from "../layout/storedProject";

// The first screen's reads, asked by the page's first script, before the rest of the page has
// been compiled: health first, since nothing else is asked until the database opened safely,
// then at once and side by side the projects and the stored project's threads (the longest read
// of the first screen, megabytes with thousands of threads) and folders, into the cache the
// sidebar reads from: it draws no row before it has both, and folders asked only once it has
// mounted would come a whole first paint later. Without a stored project, or with one since
// removed, the layout shows the first of the projects, whose lists are asked as soon as the
// projects have come. The sidebar starts with archived threads hidden.
export function startFirstReads(client: QueryClient): Promise<Health> {
  const health = api.health();
  health.then(
    ({ ok }) => {
      if (!ok) return;
      const storedId = storedActiveProjectId();
      const readLists = (projectId: string) => {
        void client.prefetchQuery(queries.threads(projectId, false, false));
        void client.prefetchQuery(queries.folders(projectId));
      };
      if (storedId) readLists(storedId);
      client.fetchQuery(queries.projects()).then(
        (projects) => {
          const active = resolveActiveProject(storedId, projects);
          if (active && active.id !== storedId) readLists(active.id);
        },
        () => undefined,
      );
    },
    () => undefined,
  );
  return health;
}
