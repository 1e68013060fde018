import { useQuery } from "@tanstack/react-query";
import { PanelLeftOpen } from "lucide-react";
import {
  Suspense,
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";

import { queries } from "../api/queries";
import { setMinWindowSize } from "../boot/windowEffects";
import { MainHeader } from "../pages/MainHeader";
import { WelcomePage } from "../pages/WelcomePage";
import { useActiveProject, useProjectsQuery, useSelectedThread } from "../layout/viewData";
import {
  createViewStore,
  useView,
  useViewStore,
  ViewStoreProvider,
  type Screen,
} from "../layout/viewStore";
import { useSidebarDrawnFirst } from "../layout/sidebarFirst";
import { AddProjectDialog } from "../projects/AddProjectDialog";
import { RunningWatchdog } from "../runs/watchdog";
import { ConversationBoundary } from "../shell/boundaries";
import { Sidebar } from "../sidebar/Sidebar";
import { Button } from "../ui/button";
import { ReadError } from "../ui/ReadError";
import { useFirstInterview } from "../venture/firstInterview";
import {
  AgentsDialog,
  FlowsEditor,
  NewThreadPage,
  SettingsScreen,
  ThreadView,
  useThreadViewWarmed,
} from "./screens";

// Which screen fills the window. The view state it shares with the sidebar and the centre
// lives in one store made here, for the life of the page.
export function LayoutHost() {
  const [view] = useState(() => createViewStore());
  return (
    <ViewStoreProvider value={view}>
      <Layout />
    </ViewStoreProvider>
  );
}

// A stored project that is gone is replaced by the one shown in its place.
function useStoredProjectFollows() {
  const view = useViewStore();
  const loaded = useProjectsQuery().isSuccess;
  const activeId = useActiveProject()?.id ?? null;
  const storedId = useView((s) => s.activeProjectId);
  useEffect(() => {
    if (loaded && activeId !== storedId) view.setActiveProject(activeId);
  }, [loaded, activeId, storedId, view]);
}

function useMinWindowSize(threadShown: boolean) {
  const workspaceOpen = useView((s) => s.workspaceOpen);
  useEffect(() => {
    setMinWindowSize(threadShown && workspaceOpen ? 940 : 600, 600);
  }, [threadShown, workspaceOpen]);
}

function Centre() {
  const view = useViewStore();
  const screen = useView((s) => s.screen);
  const projectsQuery = useProjectsQuery();
  const activeProject = useActiveProject();
  // The sidebar marks a chosen thread at once; its screen is drawn in a render that gives the
  // page back between components, so the click never holds the page while a conversation mounts.
  const selectedThread = useDeferredValue(useSelectedThread());
  useMinWindowSize(!screen && !!activeProject && !!selectedThread);

  // The same element from render to render: the click that chooses a thread renders this centre
  // at once, before its deferred screen, and the screen shown until then, its props unchanged,
  // is then left as it is rather than drawn again for nothing in the click's own task.
  const expandTrigger = useMemo(
    () => (
      <Button
        variant="ghost"
        size="icon"
        aria-label="Expand sidebar"
        className="kpw-expand-trigger"
        onClick={() => view.setSidebarCollapsed(false)}
      >
        <PanelLeftOpen />
      </Button>
    ),
    [view],
  );

  if (projectsQuery.isError || projectsQuery.isPending) {
    return (
      <div className="flex h-full flex-col">
        <MainHeader>{expandTrigger}</MainHeader>
        {projectsQuery.isError ? (
          <main className="mx-auto flex w-full max-w-lg flex-1 flex-col justify-center px-6 pb-16">
            <ReadError
              className="text-sm"
              what="Could not load the projects."
              error={projectsQuery.error}
              onRetry={() => void projectsQuery.refetch()}
            />
          </main>
        ) : null}
      </div>
    );
  }
  if (activeProject && selectedThread) {
    return (
      <ConversationBoundary threadId={selectedThread.id}>
        <ThreadView thread={selectedThread} expandTrigger={expandTrigger} />
      </ConversationBoundary>
    );
  }
  if (activeProject) return <NewThreadPage project={activeProject} expandTrigger={expandTrigger} />;
  return (
    <WelcomePage
      expandTrigger={expandTrigger}
      onAddRepository={() => view.openDialog("repos")}
      onStartVenture={() => view.openDialog("venture")}
      onOpenSettings={() => view.showScreen("settings")}
    />
  );
}

// Leaving Settings puts the keyboard back on the sidebar's way into it (in a narrow window, on
// the button that opens the sidebar), not on the page's body.
function useFocusBackFromSettings(screen: Screen) {
  const previous = useRef(screen);
  useEffect(() => {
    const was = previous.current;
    previous.current = screen;
    if (was !== "settings" || screen !== null) return;
    const target = [
      document.querySelector<HTMLElement>('aside [aria-label="Settings"]'),
      document.querySelector<HTMLElement>(".kpw-expand-trigger"),
    ].find((el) => el && el.offsetParent !== null);
    target?.focus();
  }, [screen]);
}

// Settings or the flows editor in the sidebar's place. It reads the sidebar's width itself, so
// the end of a drag on its edge draws only this screen again, not the whole layout.
function FullScreen({ screen }: { screen: "settings" | "flows" }) {
  const view = useViewStore();
  const sidebarWidth = useView((s) => s.sidebarWidth);
  const goBack = useCallback(() => view.showScreen(null), [view]);
  const Shown = screen === "settings" ? SettingsScreen : FlowsEditor;
  return (
    <div className="min-w-0 flex-1">
      <Suspense fallback={null}>
        <Shown sidebarWidth={sidebarWidth} onBack={goBack} onResize={view.setSidebarWidth} />
      </Suspense>
    </div>
  );
}

function Layout() {
  const view = useViewStore();
  // Read here so the pickers, the agents dialog and the flows editor share one polled catalogue.
  // Nothing here reads it: a subscriber that names no field is told of every change, and each
  // poll's start and end would draw the whole layout again.
  useQuery({ ...queries.models(), notifyOnChangeProps: [] });
  useStoredProjectFollows();
  const projects = useProjectsQuery().data ?? [];
  const openDialog = useView((s) => s.openDialog);
  const screen = useView((s) => s.screen);
  useFocusBackFromSettings(screen);
  const markFirstInterview = useFirstInterview();
  const sidebarDrawn = useSidebarDrawnFirst();
  useThreadViewWarmed(sidebarDrawn);

  return (
    <div className="flex h-screen overflow-hidden">
      <RunningWatchdog />
      {screen === "settings" || screen === "flows" ? (
        <FullScreen screen={screen} />
      ) : (
        <>
          <Sidebar />
          <div className="min-w-0 flex-1">
            <Suspense fallback={null}>{sidebarDrawn ? <Centre /> : null}</Suspense>
          </div>
        </>
      )}
      {openDialog === "agents" ? (
        <Suspense fallback={null}>
          <AgentsDialog open onClose={view.closeDialog} />
        </Suspense>
      ) : null}
      <AddProjectDialog
        open={openDialog === "repos" || openDialog === "venture"}
        mode={openDialog === "venture" ? "venture" : "code"}
        projects={projects}
        onModeChange={(mode) => view.openDialog(mode === "venture" ? "venture" : "repos")}
        onClose={view.closeDialog}
        onAdded={(project) => {
          view.selectProject(project.id);
          if (project.kind === "venture") markFirstInterview(project.id);
          view.closeDialog();
        }}
      />
    </div>
  );
}
