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
import { memo, type ReactNode } from "react";

import type { BranchItem, Folder, Thread } from "../api/records";
import { useThreadRunning } from "../runs/runningThreads";
import { DotLoader } from "../ui/DotLoader";
import { threadBadge, type ThreadIcon } from "./threadBadge";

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

export const rowHeight = 33;

// Rows sit at their place in the list; only those in view are on the page.
const rowClass =
  "group/row absolute inset-x-0 top-0 flex h-8 items-center gap-2 rounded-md px-2 text-left text-xs hover:bg-sidebar-accent [&_svg]:size-3.5 [&_svg]:shrink-0";
// Shown on hover, and on focus so the keyboard reaches it as the pointer does.
const menuButtonClass =
  "rounded p-0.5 text-muted-foreground opacity-0 group-hover/row:opacity-100 group-focus-within/row:opacity-100 hover:text-foreground aria-expanded:opacity-100";
const at = (top: number) => ({ transform: `translateY(${top}px)` });

type MenuKind = "thread" | "folder";
export type OpenMenu = (kind: MenuKind, id: string, anchor: HTMLElement) => void;

// Opens the list's one shared menu beside itself; `data-menu-for` lets focus find it again.
function MenuButton(props: {
  kind: MenuKind;
  id: string;
  label: string;
  open: boolean;
  onMenu: OpenMenu;
}) {
  return (
    <button
      type="button"
      aria-label={props.label}
      aria-haspopup="menu"
      aria-expanded={props.open}
      data-menu-for={`${props.kind}:${props.id}`}
      className={menuButtonClass}
      onClick={(event) => props.onMenu(props.kind, props.id, event.currentTarget)}
    >
      <Ellipsis />
    </button>
  );
}

export const ThreadRow = memo(function ThreadRow({
  thread,
  top,
  branches,
  selected,
  collapsed,
  indent,
  menuOpen,
  onSelect,
  onMenu,
}: {
  thread: Thread;
  top: number;
  branches: readonly BranchItem[];
  selected: boolean;
  collapsed: boolean;
  indent: boolean;
  menuOpen: boolean;
  onSelect: (thread: Thread) => void;
  onMenu: OpenMenu;
}) {
  const badge = threadBadge(thread, branches);
  const running = useThreadRunning(thread.id);
  const tip = collapsed
    ? thread.title
    : badge.branchText &&
      (badge.checkedOut ? `${badge.branchText} · checked out` : badge.branchText);
  return (
    <li
      className={`${rowClass} ${indent && !collapsed ? "pl-6" : ""} ${selected ? "kpw-active-item bg-sidebar-accent font-medium" : ""}`}
      style={at(top)}
      data-testid="thread-row"
      data-running={running || undefined}
    >
      <button
        type="button"
        className="flex h-full min-w-0 flex-1 items-center gap-2 rounded-sm"
        aria-current={selected ? "page" : undefined}
        aria-label={collapsed ? thread.title : undefined}
        data-tip={tip || undefined}
        onClick={() => onSelect(thread)}
      >
        {running ? <DotLoader className="text-intent-ink" label="Running" /> : icons[badge.icon]}
        {collapsed ? null : (
          <span className={`truncate ${thread.archived ? "text-muted-foreground" : ""}`}>
            {thread.title}
          </span>
        )}
        {badge.checkedOut && !collapsed ? (
          <span aria-label="Checked out" className="size-1.5 shrink-0 rounded-full bg-success" />
        ) : null}
      </button>
      {collapsed ? null : (
        <MenuButton
          kind="thread"
          id={thread.id}
          label={`Thread actions for ${thread.title}`}
          open={menuOpen}
          onMenu={onMenu}
        />
      )}
    </li>
  );
});

export const FolderRow = memo(function FolderRow({
  folder,
  top,
  count,
  open,
  collapsed,
  menuOpen,
  onToggle,
  onMenu,
}: {
  folder: Folder;
  top: number;
  count: number;
  open: boolean;
  collapsed: boolean;
  menuOpen: boolean;
  onToggle: (folder: Folder) => void;
  onMenu: OpenMenu;
}) {
  return (
    <li className={rowClass} style={at(top)} data-testid="folder-row">
      <button
        type="button"
        aria-expanded={open}
        aria-label={collapsed ? folder.name : undefined}
        className="flex h-full min-w-0 flex-1 items-center gap-2 rounded-sm"
        onClick={() => onToggle(folder)}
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
        <MenuButton
          kind="folder"
          id={folder.id}
          label={`Folder actions for ${folder.name}`}
          open={menuOpen}
          onMenu={onMenu}
        />
      )}
    </li>
  );
});

export function ArchivedHeading({ top, collapsed }: { top: number; collapsed: boolean }) {
  return (
    <div className="absolute inset-x-0 top-0 flex h-9 items-end" style={at(top)}>
      {collapsed ? (
        <span className="mx-2 mb-2 h-px flex-1 bg-sidebar-border" />
      ) : (
        <h3 className="px-2 py-1 text-xs font-medium">Archived</h3>
      )}
    </div>
  );
}
