import { useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { toast } from "sonner";

import { changes } from "../api/changes";
import { keys } from "../api/keys";
import type { Project } from "../api/records";
import { runningThreads } from "../runs/runningThreads";
import { resolveActiveProject } from "./activeProject";
import { hostActions } from "./hostActions";
import { useViewStore } from "./viewStore";

// The sidebar's changes, made once per window so memoised rows keep their callbacks.
export function useHostActions() {
  const cache = useQueryClient();
  const view = useViewStore();
  return useMemo(() => {
    const projects = () => cache.getQueryData<Project[]>(keys.projects()) ?? [];
    return hostActions({
      change: changes(cache),
      running: runningThreads.get,
      projects,
      activeId: () => resolveActiveProject(view.get().activeProjectId, projects())?.id ?? null,
      notify: (message) => toast.error(message),
      forgetSelection: view.forgetSelection,
      dropOutbox: view.dropOutbox,
      setActiveProject: view.setActiveProject,
    });
  }, [cache, view]);
}

export type HostActions = ReturnType<typeof useHostActions>;
