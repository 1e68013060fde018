import { useQuery, useQueryClient } from "@tanstack/react-query";
import { PanelLeftOpen } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { toast } from "sonner";

import { changes } from "../api/changes";
import { queries } from "../api/queries";
import type { Project } from "../api/records";
import {
  isBoolean,
  isNullableString,
  isNumber,
  readPref,
  usePref,
  writePref,
} from "../prefs/storage";
import { AddProjectDialog } from "../projects/AddProjectDialog";
import { projectIsRunning, useRunningThreads } from "../runs/runningThreads";
import { ConversationBoundary } from "../shell/boundaries";
import { setMinWindowSize } from "../boot/windowEffects";
import { clampSidebarWidth, sidebarWidthBounds } from "../sidebar/ResizeHandle";
import { Sidebar, type SidebarHost } from "../sidebar/Sidebar";
import { awaitsAutoTitle } from "../sidebar/threadBadge";
import { Button } from "../ui/button";
import { Dialog } from "../ui/dialog";
import { NewThreadPage } from "../pages/NewThreadPage";
import { PlaceholderScreen } from "../pages/PlaceholderScreen";
import { ThreadView } from "../pages/ThreadView";
import { WelcomePage } from "../pages/WelcomePage";
import { resolveActiveProject } from "./activeProject";
import { hostActions } from "./hostActions";

type OpenDialog = "repos" | "venture" | "agents" | null;
type Outbox = Record<string, { id: string; text: string }>;
const isOutbox = (value: unknown): value is Outbox =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const noProjects: Project[] = [];
const readSidebarWidth = () =>
  clampSidebarWidth(readPref("kpw.sidebar.width", sidebarWidthBounds.initial, isNumber));

// Which screen fills the window, and the state the sidebar and the centre share.
export function LayoutHost() {
  const cache = useQueryClient();
  const change = useMemo(() => changes(cache), [cache]);
  const running = useRunningThreads();

  // Read here so the pickers, the agents dialog and the flows editor share one polled catalogue.
  useQuery(queries.models());
  const projectsQuery = useQuery(queries.projects());
  const projects = projectsQuery.data ?? noProjects;
  const [storedProjectId, setStoredProjectId] = usePref<string | null>(
    "kpw.activeProject",
    null,
    isNullableString,
  );
  const activeProject = resolveActiveProject(storedProjectId, projects);
  const activeId = activeProject?.id ?? null;
  useEffect(() => {
    if (projectsQuery.isSuccess && activeId !== storedProjectId) setStoredProjectId(activeId);
  }, [projectsQuery.isSuccess, activeId, storedProjectId, setStoredProjectId]);

  const [selection, setSelection] = useState<Record<string, string>>({});
  const [showArchived, setShowArchived] = useState(false);
  const [openDialog, setOpenDialog] = useState<OpenDialog>(null);
  const [screen, setScreen] = useState<"settings" | "flows" | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(readSidebarWidth);
  const [, setPendingInterview] = usePref<string | null>(
    "kpw.venture.pendingInterview",
    null,
    isNullableString,
  );
  const [, setOutbox] = usePref<Outbox>("kpw.first-message-outbox", {}, isOutbox);
  const [workspaceOpen] = usePref("kpw.workspace.open", false, isBoolean);

  // Judged again after every read, so the poll also stops once the ten minutes are over.
  const threadsQuery = useQuery({
    ...queries.threads(activeId, showArchived, false),
    refetchInterval: (query) => (awaitsAutoTitle(query.state.data) ? 4_000 : false),
  });
  const threads = threadsQuery.data;

  const selectedId = activeId ? (selection[activeId] ?? null) : null;
  const selectedThread = threads?.find((t) => t.id === selectedId) ?? null;

  const threadShown = !screen && !!activeProject && !!selectedThread;
  useEffect(() => {
    setMinWindowSize(threadShown && workspaceOpen ? 940 : 600, 600);
  }, [threadShown, workspaceOpen]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "b") {
        event.preventDefault();
        setCollapsed((c) => !c);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const forgetSelection = useCallback((projectId: string, threadId?: string) => {
    setSelection((map) => {
      if (!(projectId in map) || (threadId !== undefined && map[projectId] !== threadId))
        return map;
      const { [projectId]: _, ...rest } = map;
      return rest;
    });
  }, []);

  const isRunning = (threadId: string) => running.has(threadId);
  const actions = hostActions({
    change,
    running,
    projects,
    activeId,
    notify: (message) => toast.error(message),
    forgetSelection,
    dropOutbox: (threadId) => setOutbox(({ [threadId]: _, ...rest }) => rest),
    setActiveProject: setStoredProjectId,
  });

  const host: SidebarHost = {
    projects,
    activeProject,
    threads,
    selectedThreadId: selectedThread?.id ?? null,
    showArchived,
    collapsed: collapsed && !screen,
    isRunning,
    anyRunning: running.size > 0,
    projectRunning: (projectId) => projectIsRunning(running, projectId),
    setCollapsed,
    onResize: setSidebarWidth,
    onResizeEnd: (width) => writePref("kpw.sidebar.width", width),
    selectProject: (project) => {
      setStoredProjectId(project.id);
      setScreen(null);
    },
    selectThread: (thread) => {
      setSelection((map) => ({ ...map, [thread.projectId]: thread.id }));
      setScreen(null);
    },
    newThread: () => {
      if (activeId) forgetSelection(activeId);
      setScreen(null);
    },
    ...actions,
    toggleArchived: () => setShowArchived((v) => !v),
    openAddProject: () => setOpenDialog("repos"),
    openAgents: () => setOpenDialog("agents"),
    openFlows: () => setScreen("flows"),
    openSettings: () => setScreen("settings"),
  };

  const expandTrigger = (
    <Button
      variant="ghost"
      size="icon"
      aria-label="Expand sidebar"
      className="kpw-expand-trigger"
      onClick={() => setCollapsed(false)}
    >
      <PanelLeftOpen />
    </Button>
  );

  const centre = () => {
    if (screen === "settings")
      return <PlaceholderScreen title="Settings" onBack={() => setScreen(null)} />;
    if (screen === "flows")
      return <PlaceholderScreen title="Flows" onBack={() => setScreen(null)} />;
    if (activeProject && selectedThread) {
      return (
        <ConversationBoundary threadId={selectedThread.id}>
          <ThreadView thread={selectedThread} expandTrigger={expandTrigger} />
        </ConversationBoundary>
      );
    }
    if (activeProject)
      return <NewThreadPage project={activeProject} expandTrigger={expandTrigger} />;
    return (
      <WelcomePage
        expandTrigger={expandTrigger}
        onAddRepository={() => setOpenDialog("repos")}
        onStartVenture={() => setOpenDialog("venture")}
        onOpenSettings={() => setScreen("settings")}
      />
    );
  };

  return (
    <div
      className="flex h-screen overflow-hidden"
      style={{ "--sidebar-width": `${sidebarWidth}px` } as React.CSSProperties}
    >
      <Sidebar host={host} width={sidebarWidth} />
      <div className={`min-w-0 flex-1 ${collapsed && !screen ? "" : "max-md:ml-12"}`}>
        {centre()}
      </div>
      <Dialog
        open={openDialog === "agents"}
        onOpenChange={(open) => !open && setOpenDialog(null)}
        title="Agents"
      />
      <AddProjectDialog
        open={openDialog === "repos" || openDialog === "venture"}
        mode={openDialog === "venture" ? "venture" : "code"}
        projects={projects}
        onModeChange={(mode) => setOpenDialog(mode === "venture" ? "venture" : "repos")}
        onClose={() => setOpenDialog(null)}
        onAdded={(project) => {
          setStoredProjectId(project.id);
          setScreen(null);
          if (project.kind === "venture") setPendingInterview(project.id);
          setOpenDialog(null);
        }}
      />
    </div>
  );
}
