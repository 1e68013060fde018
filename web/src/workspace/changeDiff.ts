import type { ThreadChange } from "../api/contract";

export type DiffSides = { before: string; after: string; note: string | null };

// What a change's diff compares, and the note above it. A missing content is empty text.
export function diffSides(change: ThreadChange): DiffSides {
  if (change.beforeMissing)
    return {
      before: "",
      after: change.afterContent ?? "",
      note: "previous content unavailable; showing new content only",
    };
  if (change.changeStatus === "deleted")
    return {
      before: change.beforeContent ?? "",
      after: "",
      note: "file deleted; showing removed content",
    };
  return {
    before: change.beforeContent ?? "",
    after: change.afterContent ?? "",
    note: change.truncated
      ? "Diff may be incomplete because captured content was truncated."
      : null,
  };
}

export interface ChangeGroup {
  runId: string | null;
  changes: ThreadChange[];
}

// Changes by run, the run changed last first; inside a run the command's order stays.
export function changeGroups(changes: readonly ThreadChange[]): ChangeGroup[] {
  const groups = new Map<string | null, { latest: string; changes: ThreadChange[] }>();
  for (const change of changes) {
    const group = groups.get(change.runId);
    if (!group) groups.set(change.runId, { latest: change.createdAt, changes: [change] });
    else {
      group.changes.push(change);
      if (change.createdAt > group.latest) group.latest = change.createdAt;
    }
  }
  return [...groups]
    .sort(([, a], [, b]) => (a.latest < b.latest ? 1 : a.latest > b.latest ? -1 : 0))
    .map(([runId, g]) => ({ runId, changes: g.changes }));
}

// The flags a change carries, in their order.
export function changeFlags(change: ThreadChange): string[] {
  return [
    ...(change.beforeMissing ? ["previous content unavailable"] : []),
    ...(change.binary ? ["binary"] : []),
    ...(change.truncated ? ["truncated"] : []),
  ];
}
