import { useQueryClient } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { toast } from "sonner";

import { changes, errorText } from "../api/changes";
import type { Thread } from "../api/records";

export const blockedToast = "Stop active agent runs in this repository before changing Git state.";

export type GitChanges = ReturnType<typeof changes>;

// One change of the repository as every action of the git dialog makes it: refused with a toast
// while a run works in the repository (nothing is sent), its failure or success toasted, and the
// branch it leaves the thread on recorded. The changes themselves re-read the git state.
export function useGitAction(projectId: string, thread: Thread, blocked: boolean) {
  const cache = useQueryClient();
  const change = useMemo(() => changes(cache), [cache]);
  const [busy, setBusy] = useState<string | null>(null);

  // The thread remembers its branch; a failure to record it is not the action's failure.
  const recordBranch = (name: string | null | undefined) => {
    const branch = name?.trim();
    if (!branch || branch === thread.branchName) return;
    change.updateThread(projectId, { id: thread.id, branchName: branch }).catch(() => undefined);
  };

  async function act<T>(
    action: string,
    call: (change: GitChanges) => Promise<T>,
    done: string,
    branch?: string | null,
  ): Promise<T | undefined> {
    if (blocked) {
      toast.error(blockedToast);
      return undefined;
    }
    setBusy(action);
    try {
      const result = await call(change);
      toast.success(done);
      recordBranch(branch);
      return result;
    } catch (error) {
      toast.error(errorText(error, "Unexpected error"));
      return undefined;
    } finally {
      setBusy(null);
    }
  }

  return { act, busy, change };
}
