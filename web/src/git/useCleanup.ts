import { useState } from "react";
import { toast } from "sonner";

import { errorText } from "../api/changes";
import { blockedToast, type GitChanges } from "./useGitAction";

export interface CleanupStep {
  id: "checkout" | "pull" | "delete";
  label: string;
  status: "pending" | "running" | "done" | "error";
  error?: string;
}

// After a merge: back to the default branch, fast-forward it, delete the merged branch. Each step
// waits for the one before and the first failure ends the sequence, so a branch is never deleted
// from a default branch that did not take its commits.
export function useCleanup(projectId: string, change: GitChanges, blocked: boolean) {
  const [steps, setSteps] = useState<CleanupStep[]>([]);
  const [running, setRunning] = useState(false);
  const mark = (id: CleanupStep["id"], next: Partial<CleanupStep>) =>
    setSteps((now) => now.map((step) => (step.id === id ? { ...step, ...next } : step)));

  async function cleanUp(branch: string, defaultBranch: string | null) {
    if (running) return;
    if (blocked) {
      toast.error(blockedToast);
      return;
    }
    const plan: [CleanupStep["id"], string, () => Promise<unknown>][] = [
      [
        "checkout",
        `Checkout ${defaultBranch ?? "main"}`,
        () => change.checkoutProjectDefaultBranch(projectId),
      ],
      ["pull", "Pull latest", () => change.pullProjectDefaultBranch(projectId)],
      ["delete", `Delete ${branch}`, () => change.deleteProjectBranch(projectId, { name: branch })],
    ];
    setSteps(plan.map(([id, label]) => ({ id, label, status: "pending" })));
    setRunning(true);
    try {
      for (const [id, , run] of plan) {
        mark(id, { status: "running" });
        try {
          await run();
        } catch (error) {
          const message = errorText(error, "Unexpected error");
          mark(id, { status: "error", error: message });
          toast.error(message);
          await change.rereadGit(projectId);
          return;
        }
        mark(id, { status: "done" });
      }
      toast.success("Cleanup complete");
    } finally {
      setRunning(false);
    }
  }

  const finished = steps.length > 0 && steps.every((step) => step.status === "done");
  return { steps, running, finished, cleanUp, clear: () => setSteps([]) };
}
