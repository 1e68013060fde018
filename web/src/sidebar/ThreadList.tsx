import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useMemo, useRef, useState } from "react";

import type { BranchItem, Folder, Thread } from "../api/records";
import { useThreadRunning } from "../runs/runningThreads";
import {
  AnchoredMenu,
  MenuItem,
  MenuLabel,
  MenuSeparator,
  MenuSub,
  MenuSubContent,
  MenuSubTrigger,
} from "../ui/menu";
import { useListTooltip } from "../ui/tooltip";
import { relativeTime } from "./relativeTime";
import { ArchivedHeading, FolderRow, rowHeight, ThreadRow, type OpenMenu } from "./ThreadRow";
import { listRows } from "./threadRows";

// What the rows' menus do; made once by the sidebar.
export interface RowCommands {
  select: (thread: Thread) => void;
  toggleFolder: (folder: Folder) => void;
  renameThread: (thread: Thread) => void;
  moveThread: (thread: Thread, folderId: string | null) => void;
  setArchived: (thread: Thread, archived: boolean) => void;
  deleteThread: (thread: Thread) => void;
  renameFolder: (folder: Folder) => void;
  deleteFolder: (folder: Folder) => void;
}

const headingHeight = 36;
type MenuState = { kind: "thread" | "folder"; id: string; anchor: HTMLElement; open: boolean };

function ThreadMenuItems({
  thread,
  folders,
  commands,
}: {
  thread: Thread;
  folders: readonly Folder[];
  commands: RowCommands;
}) {
  const running = useThreadRunning(thread.id);
  const otherFolders = folders.filter((f) => f.id !== thread.folderId);
  return (
    <>
      <MenuLabel>{relativeTime(thread.updatedAt)}</MenuLabel>
      <MenuItem onSelect={() => commands.renameThread(thread)}>Rename</MenuItem>
      {folders.length > 0 ? (
        <MenuSub>
          <MenuSubTrigger disabled={running}>Move to folder</MenuSubTrigger>
          <MenuSubContent>
            {thread.folderId ? (
              <MenuItem onSelect={() => commands.moveThread(thread, null)}>No folder</MenuItem>
            ) : null}
            {otherFolders.map((folder) => (
              <MenuItem key={folder.id} onSelect={() => commands.moveThread(thread, folder.id)}>
                {folder.name}
              </MenuItem>
            ))}
          </MenuSubContent>
        </MenuSub>
      ) : null}
      <MenuItem disabled={running} onSelect={() => commands.setArchived(thread, !thread.archived)}>
        {thread.archived ? "Unarchive" : "Archive"}
      </MenuItem>
      <MenuSeparator />
      <MenuItem destructive disabled={running} onSelect={() => commands.deleteThread(thread)}>
        Delete
      </MenuItem>
    </>
  );
}

// The threads of the active project in their folders, then the archived ones. Only the rows in
// view are drawn, each memoised; one menu and one tooltip serve every row.
export function ThreadList({
  threads,
  folders,
  branches,
  collapsedFolders,
  showArchived,
  selectedId,
  collapsed,
  commands,
}: {
  threads: readonly Thread[];
  folders: readonly Folder[];
  branches: readonly BranchItem[];
  collapsedFolders: Readonly<Record<string, boolean>>;
  showArchived: boolean;
  selectedId: string | null;
  collapsed: boolean;
  commands: RowCommands;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const { rows, archivedFrom } = useMemo(
    () => listRows(threads, folders, collapsedFolders, showArchived),
    [threads, folders, collapsedFolders, showArchived],
  );
  // The virtualiser lays out every row again whenever the key function changes: a fresh one on
  // each render would walk all of a long list on every scroll step.
  const estimateSize = useCallback(
    (index: number) => (rows[index].kind === "archived-heading" ? headingHeight : rowHeight),
    [rows],
  );
  const getItemKey = useCallback((index: number) => rows[index].key, [rows]);
  // Not built with the React compiler: the list re-renders on the virtualiser's own updates.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: 12,
  });
  const { handlers, tooltip } = useListTooltip("right");

  const [menu, setMenu] = useState<MenuState | null>(null);
  const openMenu = useCallback<OpenMenu>(
    (kind, id, anchor) => setMenu({ kind, id, anchor, open: true }),
    [],
  );
  const closeMenu = useCallback(() => setMenu((m) => (m ? { ...m, open: false } : m)), []);
  const menuThread = menu?.kind === "thread" ? threads.find((t) => t.id === menu.id) : undefined;
  const menuFolder = menu?.kind === "folder" ? folders.find((f) => f.id === menu.id) : undefined;
  const menuOpenFor = menu?.open ? `${menu.kind}:${menu.id}` : null;

  const draw = (from: number, to: number) =>
    virtualizer
      .getVirtualItems()
      .filter((item) => item.index >= from && item.index < to)
      .map((item) => {
        const row = rows[item.index];
        if (row.kind === "archived-heading") {
          return <ArchivedHeading key={row.key} top={item.start} collapsed={collapsed} />;
        }
        if (row.kind === "folder") {
          return (
            <FolderRow
              key={row.key}
              folder={row.folder}
              top={item.start}
              count={row.count}
              open={row.open}
              collapsed={collapsed}
              menuOpen={menuOpenFor === `folder:${row.folder.id}`}
              onToggle={commands.toggleFolder}
              onMenu={openMenu}
            />
          );
        }
        return (
          <ThreadRow
            key={row.key}
            thread={row.thread}
            top={item.start}
            branches={branches}
            selected={row.thread.id === selectedId}
            collapsed={collapsed}
            indent={row.indent}
            menuOpen={menuOpenFor === `thread:${row.thread.id}`}
            onSelect={commands.select}
            onMenu={openMenu}
          />
        );
      });

  return (
    <div
      ref={scroller}
      className="min-h-0 flex-1 overflow-y-auto px-2 pb-2 [contain:strict]"
      tabIndex={-1}
      data-thread-scroller
      {...handlers}
    >
      <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
        <ul aria-label="Threads">{draw(0, archivedFrom)}</ul>
        {archivedFrom < rows.length ? (
          <section aria-label="Archived" className="text-muted-foreground">
            {draw(archivedFrom, archivedFrom + 1)}
            <ul>{draw(archivedFrom + 1, rows.length)}</ul>
          </section>
        ) : null}
      </div>
      {tooltip}
      <AnchoredMenu anchor={menu?.anchor ?? null} open={!!menu?.open} onClose={closeMenu}>
        {menuThread ? (
          <ThreadMenuItems thread={menuThread} folders={folders} commands={commands} />
        ) : null}
        {menuFolder ? (
          <>
            <MenuItem onSelect={() => commands.renameFolder(menuFolder)}>Rename folder</MenuItem>
            <MenuItem destructive onSelect={() => commands.deleteFolder(menuFolder)}>
              Delete folder
            </MenuItem>
          </>
        ) : null}
      </AnchoredMenu>
    </div>
  );
}
