import { useEffect, useState } from "react";

import { useActiveProject, useProjectsQuery, useThreadsQuery } from "./viewData";

// True once the sidebar's first read (the projects, then the active project's threads) has
// settled, one task after the render that drew it. The centre waits for it on the first screen:
// with thousands of threads its render, its lazy code and its own reads would otherwise share the
// page's thread with the list's arrival and land in the same commit as the first rows. It stays
// true for the life of the page.
export function useSidebarDrawnFirst(): boolean {
  const projects = useProjectsQuery();
  const project = useActiveProject();
  const threads = useThreadsQuery();
  const settled = !projects.isPending && (!project || !threads.isPending);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (!settled || drawn) return;
    const timer = setTimeout(() => setDrawn(true), 0);
    return () => clearTimeout(timer);
  }, [settled, drawn]);
  return drawn;
}
