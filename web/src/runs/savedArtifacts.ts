import type { AgentRunState, RunArtifact } from "../api/contract";

// What a finished run saved: its artifacts, else its designs, which are prototypes.
export function savedArtifacts(run: Pick<AgentRunState, "artifacts" | "designs">): RunArtifact[] {
  if (run.artifacts && run.artifacts.length > 0) return run.artifacts;
  return (run.designs ?? []).map((d) => ({ kind: "prototype", slug: d.slug, title: d.title }));
}
