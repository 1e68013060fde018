import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";
import type { Project, Thread } from "../api/records";
import { resolveActiveProject } from "./activeProject";
import { useView } from "./viewStore";

// The reads the layout's views share; every caller gets the same cached query.

const noProjects: Project[] = [];

export const useProjectsQuery = () => useQuery(queries.projects());

export function useActiveProject(): Project | null {
  const projects = useProjectsQuery().data ?? noProjects;
  const storedId = useView((s) => s.activeProjectId);
  return resolveActiveProject(storedId, projects);
}

type AutoTitled = Pick<
  Thread,
  "archived" | "titleManuallyEdited" | "autoTitleGeneratedAt" | "updatedAt"
>;

const titlePollWindowMs = 10 * 60 * 1000;

// The moment the last fresh untitled thread of a list stops waiting for its title, found once
// per list read: the poll's rule is asked on every render of each view reading the list, and a
// walk over thousands of threads each time would hold the page.
const pollEnds = new WeakMap<readonly AutoTitled[], number>();

function pollEnd(threads: readonly AutoTitled[]): number {
  let end = pollEnds.get(threads);
  if (end !== undefined) return end;
  end = -Infinity;
  for (const t of threads) {
    if (t.archived || t.titleManuallyEdited || t.autoTitleGeneratedAt) continue;
    const until = Date.parse(t.updatedAt) + titlePollWindowMs;
    if (until > end) end = until;
  }
  pollEnds.set(threads, end);
  return end;
}

// The list is re-read every few seconds while a fresh thread still waits for its automatic title.
export function awaitsAutoTitle(
  threads: readonly AutoTitled[] | undefined,
  now = Date.now(),
): boolean {
  return threads !== undefined && now < pollEnd(threads);
}

// Judged again after every read, so the poll also stops once the ten minutes are over. A failed
// read is read again by the sidebar's Retry, not by each view that starts reading the list after
// it failed (the centre, drawn once the sidebar has settled): that would put the sidebar back to
// its placeholders while the read is tried again.
export function useThreadsQuery() {
  const projectId = useActiveProject()?.id ?? null;
  const showArchived = useView((s) => s.showArchived);
  return useQuery({
    ...queries.threads(projectId, showArchived, false),
    refetchInterval: (query) => (awaitsAutoTitle(query.state.data) ? 4_000 : false),
    retryOnMount: false,
  });
}

// The active project's selected thread as currently loaded; an id not in the list is none.
export function useSelectedThread(): Thread | null {
  const projectId = useActiveProject()?.id ?? null;
  const selectedId = useView((s) => (projectId ? (s.selection[projectId] ?? null) : null));
  const threads = useThreadsQuery().data;
  return (selectedId && threads?.find((t) => t.id === selectedId)) || null;
}
