import type { Folder, Thread } from "../api/records";
import { groupThreads } from "./threadBadge";

// One line of the sidebar's list, in the order drawn; the list draws only those in view.
export type ListRow =
  | { kind: "folder"; key: string; folder: Folder; count: number; open: boolean }
  | { kind: "thread"; key: string; thread: Thread; indent: boolean }
  | { kind: "archived-heading"; key: string };

export interface ListRows {
  rows: ListRow[];
  // Index of the first row of the "Archived" group, or the row count when there is none.
  archivedFrom: number;
}

// Folders in list order, each followed by its threads while open, then the loose threads,
// then the archived group when archived threads are shown.
export function listRows(
  threads: readonly Thread[],
  folders: readonly Folder[],
  collapsedFolders: Readonly<Record<string, boolean>>,
  showArchived: boolean,
): ListRows {
  const live = threads.filter((t) => !t.archived);
  const groups = groupThreads(folders, live);
  const rows: ListRow[] = [];
  const thread = (t: Thread, indent: boolean): ListRow => ({
    kind: "thread",
    key: t.id,
    thread: t,
    indent,
  });
  for (const { folder, threads: inside } of groups.folders) {
    const open = !collapsedFolders[folder.id];
    rows.push({ kind: "folder", key: `folder:${folder.id}`, folder, count: inside.length, open });
    if (open) for (const t of inside) rows.push(thread(t, true));
  }
  for (const t of groups.loose) rows.push(thread(t, false));
  const archivedFrom = rows.length;
  const archived = showArchived ? threads.filter((t) => t.archived) : [];
  if (archived.length > 0) {
    rows.push({ kind: "archived-heading", key: "archived" });
    for (const t of archived) rows.push(thread(t, false));
  }
  return { rows, archivedFrom };
}
