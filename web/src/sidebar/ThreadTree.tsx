import {
  ChevronRight,
  Ellipsis,
  Folder as FolderIcon,
  FolderOpen,
  GitBranch,
  GitMerge,
  GitPullRequest,
  GitPullRequestClosed,
  GitPullRequestDraft,
  Hammer,
  MessageCircle,
  PenTool,
} from "lucide-react";
import type { ReactNode } from "react";

import type { BranchItem, Folder, Thread } from "../api/records";
import {
  MenuContent,
  MenuItem,
  MenuLabel,
  MenuRoot,
  MenuSeparator,
  MenuSub,
  MenuSubContent,
  MenuSubTrigger,
  MenuTrigger,
} from "../ui/menu";
import { Tooltip } from "../ui/tooltip";
import { relativeTime } from "./relativeTime";
import { groupThreads, threadBadge, type ThreadIcon } from "./threadBadge";

export interface ThreadActions {
  select: (thread: Thread) => void;
  rename: (thread: Thread) => void;
  move: (thread: Thread, folderId: string | null) => void;
  setArchived: (thread: Thread, archived: boolean) => void;
  remove: (thread: Thread) => void;
}

const icons: Record<ThreadIcon, ReactNode> = {
  pen: <PenTool />,
  chat: <MessageCircle />,
  build: <Hammer />,
  merge: <GitMerge className="text-violet-500" />,
  "pull-request": <GitPullRequest className="text-success" />,
  "pull-request-draft": <GitPullRequestDraft className="text-muted-foreground" />,
  "pull-request-closed": <GitPullRequestClosed className="text-destructive" />,
  branch: <GitBranch />,
};

const rowClass =
  "group/row relative flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-xs hover:bg-sidebar-accent [&_svg]:size-3.5 [&_svg]:shrink-0";
const menuButtonClass =
  "invisible rounded p-0.5 text-muted-foreground group-hover/row:visible hover:text-foreground data-[state=open]:visible";

function ThreadRow({
  thread,
  folders,
  branches,
  selected,
  running,
  collapsed,
  indent,
  actions,
}: {
  thread: Thread;
  folders: readonly Folder[];
  branches: readonly BranchItem[];
  selected: boolean;
  running: boolean;
  collapsed: boolean;
  indent: boolean;
  actions: ThreadActions;
}) {
  const badge = threadBadge(thread, branches);
  const tooltip = collapsed
    ? thread.title
    : badge.branchText &&
      (badge.checkedOut ? `${badge.branchText} · checked out` : badge.branchText);
  const otherFolders = folders.filter((f) => f.id !== thread.folderId);
  return (
    <li
      className={`${rowClass} ${indent ? "pl-6" : ""} ${selected ? "kpw-active-item bg-sidebar-accent font-medium" : ""}`}
      data-testid="thread-row"
    >
      <Tooltip content={tooltip} side="right">
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-2"
          aria-current={selected ? "page" : undefined}
          onClick={() => actions.select(thread)}
        >
          {icons[badge.icon]}
          {collapsed ? null : (
            <span className={`truncate ${thread.archived ? "text-muted-foreground" : ""}`}>
              {thread.title}
            </span>
          )}
          {badge.checkedOut && !collapsed ? (
            <span aria-label="Checked out" className="size-1.5 shrink-0 rounded-full bg-success" />
          ) : null}
        </button>
      </Tooltip>
      {collapsed ? null : (
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              aria-label={`Thread actions for ${thread.title}`}
              className={menuButtonClass}
            >
              <Ellipsis />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuLabel>{relativeTime(thread.updatedAt)}</MenuLabel>
            <MenuItem onSelect={() => actions.rename(thread)}>Rename</MenuItem>
            {folders.length > 0 ? (
              <MenuSub>
                <MenuSubTrigger disabled={running}>Move to folder</MenuSubTrigger>
                <MenuSubContent>
                  {thread.folderId ? (
                    <MenuItem onSelect={() => actions.move(thread, null)}>No folder</MenuItem>
                  ) : null}
                  {otherFolders.map((folder) => (
                    <MenuItem key={folder.id} onSelect={() => actions.move(thread, folder.id)}>
                      {folder.name}
                    </MenuItem>
                  ))}
                </MenuSubContent>
              </MenuSub>
            ) : null}
            <MenuItem
              disabled={running}
              onSelect={() => actions.setArchived(thread, !thread.archived)}
            >
              {thread.archived ? "Unarchive" : "Archive"}
            </MenuItem>
            <MenuSeparator />
            <MenuItem destructive disabled={running} onSelect={() => actions.remove(thread)}>
              Delete
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      )}
    </li>
  );
}

export interface FolderActions {
  toggle: (folder: Folder) => void;
  rename: (folder: Folder) => void;
  remove: (folder: Folder) => void;
}

function FolderRow({
  folder,
  count,
  open,
  collapsed,
  actions,
}: {
  folder: Folder;
  count: number;
  open: boolean;
  collapsed: boolean;
  actions: FolderActions;
}) {
  return (
    <div className={rowClass} data-testid="folder-row">
      <button
        type="button"
        aria-expanded={open}
        className="flex min-w-0 flex-1 items-center gap-2"
        onClick={() => actions.toggle(folder)}
      >
        {collapsed ? null : (
          <ChevronRight className={`transition-transform ${open ? "rotate-90" : ""}`} />
        )}
        {open ? <FolderOpen /> : <FolderIcon />}
        {collapsed ? null : (
          <>
            <span className="truncate">{folder.name}</span>
            <span className="text-muted-foreground">{count}</span>
          </>
        )}
      </button>
      {collapsed ? null : (
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              aria-label={`Folder actions for ${folder.name}`}
              className={menuButtonClass}
            >
              <Ellipsis />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem onSelect={() => actions.rename(folder)}>Rename folder</MenuItem>
            <MenuItem destructive onSelect={() => actions.remove(folder)}>
              Delete folder
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      )}
    </div>
  );
}

export function ThreadTree({
  threads,
  folders,
  branches,
  selectedId,
  isRunning,
  collapsedFolders,
  collapsed,
  threadActions,
  folderActions,
}: {
  threads: readonly Thread[];
  folders: readonly Folder[];
  branches: readonly BranchItem[];
  selectedId: string | null;
  isRunning: (threadId: string) => boolean;
  collapsedFolders: Record<string, boolean>;
  collapsed: boolean;
  threadActions: ThreadActions;
  folderActions: FolderActions;
}) {
  const live = threads.filter((t) => !t.archived);
  const archived = threads.filter((t) => t.archived);
  const groups = groupThreads(folders, live);
  const row = (thread: Thread, indent = false) => (
    <ThreadRow
      key={thread.id}
      thread={thread}
      folders={folders}
      branches={branches}
      selected={thread.id === selectedId}
      running={isRunning(thread.id)}
      collapsed={collapsed}
      indent={indent && !collapsed}
      actions={threadActions}
    />
  );
  return (
    <>
      <ul className="flex flex-col gap-px" aria-label="Threads">
        {groups.folders.map(({ folder, threads: inside }) => {
          const open = !collapsedFolders[folder.id];
          return (
            <li key={folder.id}>
              <FolderRow
                folder={folder}
                count={inside.length}
                open={open}
                collapsed={collapsed}
                actions={folderActions}
              />
              {open && inside.length > 0 ? (
                <ul className="flex flex-col gap-px">{inside.map((t) => row(t, true))}</ul>
              ) : null}
            </li>
          );
        })}
        {groups.loose.map((t) => row(t))}
      </ul>
      {archived.length > 0 ? (
        <section className="mt-3 flex flex-col gap-px text-muted-foreground" aria-label="Archived">
          {collapsed ? null : <h3 className="px-2 py-1 text-xs font-medium">Archived</h3>}
          <ul className="flex flex-col gap-px">{archived.map((t) => row(t))}</ul>
        </section>
      ) : null}
    </>
  );
}
