import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FolderPlus, PanelLeftClose, PanelLeftOpen, SquarePen } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type CSSProperties } from "react";

import { markChosen } from "../api/chosenThreads";
import { queries } from "../api/queries";
import type { BranchItem, Folder } from "../api/records";
import { useActiveProject, useProjectsQuery, useThreadsQuery } from "../layout/viewData";
import { useHostActions } from "../layout/useHostActions";
import { useView, useViewStore } from "../layout/viewStore";
import { isFlagMap, usePref } from "../prefs/storage";
import { Button } from "../ui/button";
import { layerOpen, shortcutBlocked } from "../ui/keyboard";
import { ReadError } from "../ui/ReadError";
import { Tooltip } from "../ui/tooltip";
import { useNarrow } from "../ui/useNarrow";
import { ProjectSwitcher } from "./ProjectSwitcher";
import { ResizeHandle, sidebarWidthVar } from "./ResizeHandle";
import { SidebarDialogs, type Pending } from "./SidebarDialogs";
import { SidebarFooter } from "./SidebarFooter";
import { ThreadList, type RowCommands } from "./ThreadList";

const noFolders: Folder[] = [];
const noBranches: BranchItem[] = [];
const note = "px-4 py-1 text-xs text-muted-foreground";

function Placeholders() {
  return (
    <div className="flex flex-col gap-1.5 px-4" aria-label="Loading threads">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="h-6 animate-pulse rounded-md bg-sidebar-accent" />
      ))}
    </div>
  );
}

// How the sidebar stands in the window: a column, the icon rail, or a sheet over a narrow page.
function useSidebarMode() {
  const narrow = useNarrow();
  const view = useViewStore();
  const collapsed = useView((s) => s.sidebarCollapsed);
  const overlayOpen = useView((s) => s.overlayOpen);
  const screen = useView((s) => s.screen);
  // A sheet left open does not come back by itself when the window narrows again.
  useEffect(() => {
    if (!narrow) view.setOverlayOpen(false);
  }, [narrow, view]);
  // The settings screen and the flows editor keep the sidebar open.
  const mode = narrow
    ? overlayOpen
      ? "overlay"
      : "rail"
    : collapsed && !screen
      ? "rail"
      : "column";
  return { mode, narrow } as const;
}

// Cmd (Ctrl) with B toggles the sidebar unless the user is typing or a dialog is open; Escape
// closes the overlay (a click outside it does too, through its backdrop).
function useSidebarKeys(narrow: boolean, overlay: boolean) {
  const view = useViewStore();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "b") {
        if (shortcutBlocked(event)) return;
        event.preventDefault();
        view.toggleSidebar(narrow);
      } else if (event.key === "Escape" && overlay && !layerOpen()) {
        view.setOverlayOpen(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [view, narrow, overlay]);
}

export function Sidebar() {
  const view = useViewStore();
  const actions = useHostActions();
  const { mode, narrow } = useSidebarMode();
  const rail = mode === "rail";
  const width = useView((s) => s.sidebarWidth);
  const showArchived = useView((s) => s.showArchived);
  const projectsQuery = useProjectsQuery();
  const project = useActiveProject();
  const projectId = project?.id ?? null;
  const selectedId = useView((s) => (projectId ? (s.selection[projectId] ?? null) : null));
  const threadsQuery = useThreadsQuery();
  const foldersQuery = useQuery(queries.folders(projectId));
  const folders = foldersQuery.data ?? noFolders;
  const branches =
    useQuery({ ...queries.branches(projectId), enabled: !!project?.repoPath }).data ?? noBranches;
  const [collapsedFolders, setCollapsedFolders] = usePref<Record<string, boolean>>(
    "kpw.sidebar.folders.collapsed",
    {},
    isFlagMap,
  );
  // The record stays while its dialog closes, so the closing dialog still knows where focus goes.
  const [dialog, setDialog] = useState<{ pending: Pending; open: boolean }>({
    pending: null,
    open: false,
  });
  const ask = useCallback((pending: Pending) => setDialog({ pending, open: true }), []);
  useSidebarKeys(narrow, mode === "overlay");

  const cache = useQueryClient();
  const commands = useMemo<RowCommands>(
    () => ({
      // The thread's reads start with the choice; its view's mount takes them as its own.
      select: (thread) => {
        markChosen(thread.id);
        void cache.prefetchQuery(queries.messages(thread.id));
        void cache.prefetchQuery(queries.runs(thread.id));
        view.selectThread(thread);
      },
      toggleFolder: (folder) =>
        setCollapsedFolders((map) => ({ ...map, [folder.id]: !map[folder.id] })),
      renameThread: (thread) => ask({ kind: "rename-thread", thread }),
      moveThread: (thread, folderId) => void actions.moveThread(thread, folderId),
      setArchived: (thread, archived) => void actions.setThreadArchived(thread, archived),
      deleteThread: (thread) => ask({ kind: "delete-thread", thread }),
      renameFolder: (folder) => ask({ kind: "rename-folder", folder }),
      deleteFolder: (folder) => ask({ kind: "delete-folder", folder }),
    }),
    [cache, view, actions, setCollapsedFolders, ask],
  );

  const threadArea = () => {
    if (projectsQuery.isError) {
      return (
        <ReadError
          className="px-4 py-1"
          what="Could not load the projects."
          error={projectsQuery.error}
          onRetry={() => void projectsQuery.refetch()}
        />
      );
    }
    if (projectsQuery.isPending) return <Placeholders />;
    if (!project) return <p className={note}>Add a repository to begin.</p>;
    const failed = threadsQuery.isError ? threadsQuery : foldersQuery.isError ? foldersQuery : null;
    if (failed) {
      return (
        <ReadError
          className="px-4 py-1"
          what="Could not load the threads."
          error={failed.error}
          onRetry={() => {
            if (threadsQuery.isError) void threadsQuery.refetch();
            if (foldersQuery.isError) void foldersQuery.refetch();
          }}
        />
      );
    }
    if (!threadsQuery.data || foldersQuery.isPending) return <Placeholders />;
    if (threadsQuery.data.length === 0 && folders.length === 0) {
      return <p className={note}>No threads yet.</p>;
    }
    return (
      <ThreadList
        threads={threadsQuery.data}
        folders={folders}
        branches={branches}
        collapsedFolders={collapsedFolders}
        showArchived={showArchived}
        selectedId={selectedId}
        collapsed={rail}
        commands={commands}
      />
    );
  };

  const toggleLabel = rail ? "Expand sidebar" : "Collapse sidebar";
  const toggle = () => view.toggleSidebar(narrow);
  return (
    <div className={`relative h-full shrink-0 ${rail || mode === "overlay" ? "w-12" : ""}`}>
      {mode === "overlay" ? (
        <div
          data-testid="sidebar-backdrop"
          className="fixed inset-0 z-30 bg-black/50"
          onClick={() => view.setOverlayOpen(false)}
        />
      ) : null}
      <aside
        aria-label="Sidebar"
        style={{ [sidebarWidthVar]: `${width}px` } as CSSProperties}
        className={`flex h-full flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground ${rail ? "kpw-sidebar-collapsed w-12" : "w-(--sidebar-width)"} ${mode === "overlay" ? "fixed inset-y-0 left-0 z-40 shadow-xl" : "relative"}`}
      >
        <header
          className={`kpw-header kpw-sidebar-header flex items-center px-2 ${rail ? "justify-center" : "justify-end"}`}
        >
          <Tooltip content={toggleLabel} side="right">
            <Button
              variant="ghost"
              size="icon"
              aria-label={toggleLabel}
              className="kpw-rail-trigger"
              onClick={toggle}
            >
              {rail ? <PanelLeftOpen /> : <PanelLeftClose />}
            </Button>
          </Tooltip>
        </header>
        <div className="px-2">
          <ProjectSwitcher
            projects={projectsQuery.data ?? []}
            active={project}
            collapsed={rail}
            ventureAct={() => null}
            onSelect={(p) => view.selectProject(p.id)}
            onRemove={(p) => ask({ kind: "remove-project", project: p })}
            onAdd={() => view.openDialog("repos")}
          />
          <Tooltip content={rail ? "New thread" : null} side="right">
            <Button
              variant="ghost"
              className={`mt-1 w-full ${rail ? "justify-center px-0" : "justify-start"}`}
              aria-label="New thread"
              disabled={!project}
              onClick={() => view.newThread(projectId)}
            >
              <SquarePen />
              {rail ? null : "New thread"}
            </Button>
          </Tooltip>
        </div>
        <nav className="flex min-h-0 flex-1 flex-col gap-1 pt-2">
          {rail ? null : (
            <div className="flex items-center justify-between px-4">
              <h2 className="text-xs font-medium text-muted-foreground">Threads</h2>
              <Tooltip content="New folder">
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label="New folder"
                  disabled={!project}
                  onClick={() => ask({ kind: "new-folder" })}
                >
                  <FolderPlus />
                </Button>
              </Tooltip>
            </div>
          )}
          {threadArea()}
        </nav>
        <SidebarFooter collapsed={rail} />
        {rail ? null : <ResizeHandle onCommit={view.setSidebarWidth} />}
        <SidebarDialogs
          pending={dialog.pending}
          open={dialog.open}
          actions={actions}
          onClose={() => setDialog((d) => ({ ...d, open: false }))}
        />
      </aside>
    </div>
  );
}
