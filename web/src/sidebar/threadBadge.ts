import type { BranchItem, Thread } from "../api/records";

export type ThreadIcon =
  | "pen"
  | "chat"
  | "build"
  | "merge"
  | "pull-request"
  | "pull-request-draft"
  | "pull-request-closed"
  | "branch";

export interface ThreadBadge {
  icon: ThreadIcon;
  branchText: string | null;
  checkedOut: boolean;
}

export const isChatThread = (thread: Pick<Thread, "kind" | "flowId" | "session">) =>
  thread.kind === "build" && !thread.flowId && thread.session?.role === "assistant";

// The icon and branch text of a thread row, from the thread and the repository's branches.
export function threadBadge(thread: Thread, branches: readonly BranchItem[]): ThreadBadge {
  const branch = thread.branchName;
  if (!branch) {
    const icon = thread.kind === "product-design" ? "pen" : isChatThread(thread) ? "chat" : "build";
    return { icon, branchText: null, checkedOut: false };
  }
  const item = branches.find((b) => b.name === branch);
  if (!item) {
    return {
      icon: "branch",
      branchText: `${branch} — branch not found locally`,
      checkedOut: false,
    };
  }
  const pr = item.pullRequest;
  const checkedOut = item.isCurrent;
  if (pr?.merged)
    return { icon: "merge", branchText: `${branch} — PR #${pr.number} merged`, checkedOut };
  if (pr?.state === "open") {
    return {
      icon: pr.draft ? "pull-request-draft" : "pull-request",
      branchText: `${branch} — PR #${pr.number}${pr.draft ? " (draft)" : " open"}`,
      checkedOut,
    };
  }
  if (pr?.state === "closed") {
    return {
      icon: "pull-request-closed",
      branchText: `${branch} — PR #${pr.number} closed`,
      checkedOut,
    };
  }
  return { icon: "branch", branchText: `${branch} — no PR yet`, checkedOut };
}

export interface ThreadGroups<F> {
  folders: Array<{ folder: F; threads: Thread[] }>;
  loose: Thread[];
}

// Folders in list order with their threads; a thread whose folder is gone stays at the top
// level. One pass, so a long list with many folders stays cheap.
export function groupThreads<F extends { id: string }>(
  folders: readonly F[],
  threads: readonly Thread[],
): ThreadGroups<F> {
  const inside = new Map<string, Thread[]>(folders.map((f) => [f.id, []]));
  const loose: Thread[] = [];
  for (const thread of threads) {
    const group = thread.folderId ? inside.get(thread.folderId) : undefined;
    if (group) group.push(thread);
    else loose.push(thread);
  }
  return {
    folders: folders.map((folder) => ({ folder, threads: inside.get(folder.id) ?? [] })),
    loose,
  };
}
