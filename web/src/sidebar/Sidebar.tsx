import { useQuery } from "@tanstack/react-query";
import { FolderPlus, PanelLeftClose, PanelLeftOpen, SquarePen } from "lucide-react";
import { useState } from "react";

import { queries } from "../api/queries";
import type { Folder, Project, Thread } from "../api/records";
import { isFlagMap, usePref } from "../prefs/storage";
import { Button } from "../ui/button";
import { Tooltip } from "../ui/tooltip";
import { ConfirmDialog, TextDialog } from "./dialogs";
import { ProjectSwitcher } from "./ProjectSwitcher";
import { ResizeHandle } from "./ResizeHandle";
import { SidebarFooter } from "./SidebarFooter";
import { ThreadTree } from "./ThreadTree";

// What the layout host does for the sidebar; each returns once the change is made.
export interface SidebarHost {
  projects: readonly Project[];
  activeProject: Project | null;
  threads: readonly Thread[] | undefined;
  selectedThreadId: string | null;
  showArchived: boolean;
  collapsed: boolean;
  isRunning: (threadId: string) => boolean;
  anyRunning: boolean;
  projectRunning: (projectId: string) => boolean;
  setCollapsed: (collapsed: boolean) => void;
  onResize: (width: number) => void;
  onResizeEnd: (width: number) => void;
  selectProject: (project: Project) => void;
  selectThread: (thread: Thread) => void;
  newThread: () => void;
  renameThread: (thread: Thread, title: string) => Promise<unknown>;
  moveThread: (thread: Thread, folderId: string | null) => Promise<unknown>;
  setThreadArchived: (thread: Thread, archived: boolean) => Promise<unknown>;
  deleteThread: (thread: Thread) => Promise<unknown>;
  removeProject: (project: Project) => Promise<unknown>;
  createFolder: (name: string) => Promise<unknown>;
  renameFolder: (folder: Folder, name: string) => Promise<unknown>;
  deleteFolder: (folder: Folder) => Promise<unknown>;
  toggleArchived: () => void;
  openAddProject: () => void;
  openAgents: () => void;
  openFlows: () => void;
  openSettings: () => void;
}

type Pending =
  | { kind: "new-folder" }
  | { kind: "rename-folder"; folder: Folder }
  | { kind: "delete-folder"; folder: Folder }
  | { kind: "rename-thread"; thread: Thread }
  | { kind: "delete-thread"; thread: Thread }
  | { kind: "remove-project"; project: Project }
  | null;

const noFolders: Folder[] = [];

export function Sidebar({ host, width }: { host: SidebarHost; width: number }) {
  const project = host.activeProject;
  const projectId = project?.id ?? null;
  const folders = useQuery(queries.folders(projectId)).data ?? noFolders;
  const branches =
    useQuery({ ...queries.branches(projectId), enabled: !!project?.repoPath }).data ?? [];
  const [collapsedFolders, setCollapsedFolders] = usePref<Record<string, boolean>>(
    "kpw.sidebar.folders.collapsed",
    {},
    isFlagMap,
  );
  const [pending, setPending] = useState<Pending>(null);
  const close = () => setPending(null);
  const { collapsed } = host;

  const threadList = () => {
    if (!project)
      return <p className="px-2 py-1 text-xs text-muted-foreground">Add a repository to begin.</p>;
    if (!host.threads) {
      return (
        <div className="flex flex-col gap-1.5 px-2" aria-label="Loading threads">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="h-6 animate-pulse rounded-md bg-sidebar-accent" />
          ))}
        </div>
      );
    }
    if (host.threads.length === 0 && folders.length === 0) {
      return <p className="px-2 py-1 text-xs text-muted-foreground">No threads yet.</p>;
    }
    const shown = host.showArchived ? host.threads : host.threads.filter((t) => !t.archived);
    return (
      <ThreadTree
        threads={shown}
        folders={folders}
        branches={branches}
        selectedId={host.selectedThreadId}
        isRunning={host.isRunning}
        collapsedFolders={collapsedFolders}
        collapsed={collapsed}
        threadActions={{
          select: host.selectThread,
          rename: (thread) => setPending({ kind: "rename-thread", thread }),
          move: (thread, folderId) => void host.moveThread(thread, folderId),
          setArchived: (thread, archived) => void host.setThreadArchived(thread, archived),
          remove: (thread) => setPending({ kind: "delete-thread", thread }),
        }}
        folderActions={{
          toggle: (folder) =>
            setCollapsedFolders((map) => ({ ...map, [folder.id]: !map[folder.id] })),
          rename: (folder) => setPending({ kind: "rename-folder", folder }),
          remove: (folder) => setPending({ kind: "delete-folder", folder }),
        }}
      />
    );
  };

  const toggleLabel = collapsed ? "Expand sidebar" : "Collapse sidebar";
  return (
    <aside
      aria-label="Sidebar"
      style={{ width: collapsed ? "3rem" : width }}
      className={`relative flex h-full shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground ${collapsed ? "kpw-sidebar-collapsed" : "max-md:fixed max-md:inset-y-0 max-md:left-0 max-md:z-40 max-md:shadow-xl"}`}
    >
      <header
        className={`kpw-header kpw-sidebar-header flex items-center px-2 ${collapsed ? "justify-center" : "justify-end"}`}
      >
        <Tooltip content={toggleLabel} side="right">
          <Button
            variant="ghost"
            size="icon"
            aria-label={toggleLabel}
            className="kpw-rail-trigger"
            onClick={() => host.setCollapsed(!collapsed)}
          >
            {collapsed ? <PanelLeftOpen /> : <PanelLeftClose />}
          </Button>
        </Tooltip>
      </header>
      <div className="px-2">
        <ProjectSwitcher
          projects={host.projects}
          active={project}
          collapsed={collapsed}
          ventureAct={() => null}
          onSelect={host.selectProject}
          onRemove={(p) => setPending({ kind: "remove-project", project: p })}
          onAdd={host.openAddProject}
        />
        <Tooltip content={collapsed ? "New thread" : null} side="right">
          <Button
            variant="ghost"
            className={`mt-1 w-full ${collapsed ? "justify-center px-0" : "justify-start"}`}
            aria-label="New thread"
            disabled={!project}
            onClick={host.newThread}
          >
            <SquarePen />
            {collapsed ? null : "New thread"}
          </Button>
        </Tooltip>
      </div>
      <nav className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-2 py-2">
        {collapsed ? null : (
          <div className="flex items-center justify-between px-2">
            <h2 className="text-xs font-medium text-muted-foreground">Threads</h2>
            <Tooltip content="New folder">
              <Button
                variant="ghost"
                size="icon"
                aria-label="New folder"
                disabled={!project}
                onClick={() => setPending({ kind: "new-folder" })}
              >
                <FolderPlus />
              </Button>
            </Tooltip>
          </div>
        )}
        {threadList()}
      </nav>
      <SidebarFooter
        collapsed={collapsed}
        anyRunning={host.anyRunning}
        showArchived={host.showArchived}
        onToggleArchived={host.toggleArchived}
        onOpenAgents={host.openAgents}
        onOpenFlows={host.openFlows}
        onOpenSettings={host.openSettings}
      />
      {collapsed ? null : <ResizeHandle onResize={host.onResize} onCommit={host.onResizeEnd} />}

      <TextDialog
        open={pending?.kind === "new-folder" || pending?.kind === "rename-folder"}
        title={pending?.kind === "rename-folder" ? "Rename folder" : "New folder"}
        label="Name"
        placeholder="e.g. Auth revamp"
        initial={pending?.kind === "rename-folder" ? pending.folder.name : ""}
        submitLabel={pending?.kind === "rename-folder" ? "Save" : "Create"}
        onSubmit={(name) =>
          pending?.kind === "rename-folder"
            ? host.renameFolder(pending.folder, name)
            : host.createFolder(name)
        }
        onClose={close}
      />
      <TextDialog
        open={pending?.kind === "rename-thread"}
        title="Rename thread"
        label="Title"
        initial={pending?.kind === "rename-thread" ? pending.thread.title : ""}
        submitLabel="Save"
        onSubmit={(title) =>
          pending?.kind === "rename-thread"
            ? host.renameThread(pending.thread, title)
            : Promise.resolve()
        }
        onClose={close}
      />
      <ConfirmDialog
        open={pending?.kind === "delete-folder"}
        title="Delete this folder?"
        confirmLabel="Delete"
        onConfirm={() =>
          pending?.kind === "delete-folder" ? host.deleteFolder(pending.folder) : Promise.resolve()
        }
        onClose={close}
      >
        “{pending?.kind === "delete-folder" ? pending.folder.name : ""}” will be removed. Threads
        inside it are kept and move back to the top level.
      </ConfirmDialog>
      <ConfirmDialog
        open={pending?.kind === "delete-thread"}
        title="Delete this thread?"
        confirmLabel="Delete"
        blocked={pending?.kind === "delete-thread" && host.isRunning(pending.thread.id)}
        onConfirm={() =>
          pending?.kind === "delete-thread" ? host.deleteThread(pending.thread) : Promise.resolve()
        }
        onClose={close}
      >
        “{pending?.kind === "delete-thread" ? pending.thread.title : ""}” and its messages will be
        permanently removed. This cannot be undone.
      </ConfirmDialog>
      <ConfirmDialog
        open={pending?.kind === "remove-project"}
        title="Remove this repository?"
        confirmLabel="Remove"
        blocked={pending?.kind === "remove-project" && host.projectRunning(pending.project.id)}
        onConfirm={() =>
          pending?.kind === "remove-project"
            ? host.removeProject(pending.project)
            : Promise.resolve()
        }
        onClose={close}
      >
        “{pending?.kind === "remove-project" ? pending.project.name : ""}” will be removed from
        vorlik, along with all of its threads, messages, and run history. Your files on disk are not
        touched. This cannot be undone.
      </ConfirmDialog>
    </aside>
  );
}
