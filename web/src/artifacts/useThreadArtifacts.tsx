import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";

import { changes } from "../api/changes";
import { queries } from "../api/queries";
import type { Thread } from "../api/contract";
import { ArtifactChips } from "./ArtifactChips";
import { AttachArtifactsMenu } from "./AttachArtifactsMenu";
import { useArtifactCandidates } from "./useArtifactCandidates";

// The project artifacts a build or founder thread injects into its runs: chips of those attached
// and the menu that attaches more.
export function useThreadArtifacts(thread: Thread, enabled: boolean) {
  const cache = useQueryClient();
  const projectId = enabled ? thread.projectId : null;
  const attached = useQuery({ ...queries.threadArtifacts(thread.id), enabled }).data ?? [];
  const candidates = useArtifactCandidates(projectId, thread.folderId);
  if (!enabled) return null;
  const ids = attached.map((a) => a.id);
  const save = (next: string[]) =>
    void changes(cache)
      .setThreadArtifacts(thread.id, next)
      .catch((error: Error) => toast.error(error.message));
  return {
    chips: (
      <ArtifactChips artifacts={attached} onRemove={(id) => save(ids.filter((i) => i !== id))} />
    ),
    menu: (
      <AttachArtifactsMenu
        candidates={candidates}
        attached={new Set(ids)}
        onToggle={(id) => save(ids.includes(id) ? ids.filter((i) => i !== id) : [...ids, id])}
      />
    ),
  };
}
