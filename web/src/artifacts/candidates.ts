import type { Artifact, Thread } from "../api/contract";

// The project artifacts a thread may attach: those of no thread, of a thread gone or in no
// folder, or of a thread in the same folder as this one (none for a thread not made yet).
export function artifactCandidates(
  artifacts: readonly Artifact[],
  threads: readonly Thread[],
  folderId: string | null = null,
): Artifact[] {
  const folderOf = new Map(threads.map((t) => [t.id, t.folderId]));
  return artifacts.filter((a) => {
    if (a.threadId === null || !folderOf.has(a.threadId)) return true;
    const folder = folderOf.get(a.threadId) ?? null;
    return folder === null || folder === folderId;
  });
}
