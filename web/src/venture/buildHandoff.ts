import { useQueryClient } from "@tanstack/react-query";
import { flushSync } from "react-dom";
import { toast } from "sonner";

import { changes, errorText } from "../api/changes";
import { api } from "../api/client";
import type { Artifact, Flow } from "../api/contract";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import { useViewStore } from "../layout/viewStore";

export const handoffArtifacts = [
  { slug: "product-requirements-document", label: "Product Requirements Document" },
  { slug: "mvp-scope", label: "MVP Scope" },
  { slug: "ux-flow", label: "UX Flow" },
] as const;

export const planBuildFlow = "flow_plan_build";
const cancelled = "Build handoff cancelled";
const firstMessage =
  "Implement this venture using the attached Product Requirements Document, MVP Scope, and UX Flow as authoritative product context. Start by producing a concrete implementation plan that cites the relevant PRD requirements, then execute the Plan → Build flow completely.";

// The hand-off's documents among the project's artifacts, or the labels of those missing.
export function handoffDocuments(artifacts: readonly Pick<Artifact, "id" | "slug">[]) {
  const wanted: readonly string[] = handoffArtifacts.map((a) => a.slug);
  const missing = handoffArtifacts.filter((a) => !artifacts.some((x) => x.slug === a.slug));
  return {
    missing: missing.map((a) => a.label),
    ids: artifacts.filter((a) => wanted.includes(a.slug)).map((a) => a.id),
  };
}

// Shows a change inside a view transition where the web view offers one.
function transition(change: () => void) {
  const start = (document as { startViewTransition?: (f: () => void) => unknown })
    .startViewTransition;
  if (start) start.call(document, () => flushSync(change));
  else change();
}

// Attaches a repository to the venture and launches Plan → Build with the product documents.
// A thread made before a later step failed is removed again.
export function useBuildHandoff(projectId: string) {
  const cache = useQueryClient();
  const view = useViewStore();
  return async () => {
    const change = changes(cache);
    let threadId: string | null = null;
    try {
      const artifacts = await api.artifacts(projectId);
      const { missing, ids } = handoffDocuments(artifacts);
      if (missing.length > 0) throw new Error(`Build handoff requires: ${missing.join(", ")}`);
      const flows = await cache.ensureQueryData(queries.flows());
      if (!flows.some((f: Flow) => f.id === planBuildFlow))
        throw new Error(
          "Plan → Build flow is unavailable. Restore it before starting the build handoff.",
        );
      await api.pickVentureBuildRepository(projectId);
      const thread = await change.createThread(projectId, {
        kind: "build",
        flowId: planBuildFlow,
        session: null,
      });
      threadId = thread.id;
      await change.setThreadArtifacts(thread.id, ids);
      await cache.invalidateQueries({ queryKey: keys.projects() });
      transition(() => {
        view.hideWorkspace();
        view.launchThread(thread, firstMessage);
      });
    } catch (error) {
      if (threadId !== null) await change.deleteThread(projectId, threadId).catch(() => null);
      const message = errorText(error, "The build handoff failed.");
      if (message !== cancelled) toast.error(message);
    }
  };
}
