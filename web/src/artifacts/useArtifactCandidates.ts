import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";
import type { Artifact } from "../api/contract";
import { artifactCandidates } from "./candidates";

// The project's artifacts a thread in `folderId` may attach. The thread list, archived ones
// included, is read only once an artifact belongs to a thread: for a project of thousands of
// threads that is a second read of all of them, beside the sidebar's own.
export function useArtifactCandidates(
  projectId: string | null,
  folderId: string | null,
): Artifact[] {
  const artifacts = useQuery(queries.artifacts(projectId)).data ?? [];
  const ofThreads = artifacts.some((a) => a.threadId !== null);
  const threads = useQuery(queries.threads(ofThreads ? projectId : null, true, false)).data ?? [];
  return artifactCandidates(artifacts, threads, folderId);
}
