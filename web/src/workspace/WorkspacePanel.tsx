import { Maximize2, Minimize2, PanelRightClose } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import type { Project } from "../api/contract";
import { useView, useViewStore } from "../layout/viewStore";
import { isNumber, usePref } from "../prefs/storage";
import { IconAction } from "../ui/IconAction";
import { PanelResizeHandle } from "./PanelResizeHandle";
import { tabFor } from "./tabChoice";
import { workspaceTabs } from "./workspaceTabs";

// The right-hand panel beside the conversation, or over it in the `main` location. Closed, it
// keeps no width and is inert. Only the shown tab is mounted, so only its reads and polls run.
export function WorkspacePanel({
  project,
  threadId,
  folderId,
  expandTrigger,
}: {
  project: Project;
  threadId: string;
  folderId: string | null;
  expandTrigger: ReactNode;
}) {
  const view = useViewStore();
  const open = useView((s) => s.workspaceOpen);
  const stored = useView((s) => s.workspaceTab);
  const location = useView((s) => s.workspaceLocation);
  const [width, setWidth] = usePref("kpw.workspace.width", 420, isNumber);
  const tab = tabFor(project, stored);
  useEffect(() => {
    if (tab !== stored) view.setWorkspaceTab(tab);
  }, [view, tab, stored]);
  const tabs = workspaceTabs.filter((t) => t.shown(project));
  const active = tabs.find((t) => t.value === tab);
  const [openDocument, setOpenDocument] = useState<string | null>(null);
  const main = location === "main";
  const context = {
    project,
    threadId,
    folderId,
    location,
    openDocument,
    setOpenDocument,
    showDocument: (id: string) => {
      setOpenDocument(id);
      view.setWorkspaceTab("documents");
    },
    // The Artifacts tab opens whatever the slug names, in its viewer or its reader.
    showArtifact: (slug: string) => {
      view.setPrototypeSlug(slug);
      view.setWorkspaceTab("design");
    },
  };
  return (
    <aside
      aria-label="Workspace"
      aria-hidden={!open}
      inert={!open}
      data-project-id={project.id}
      data-thread-id={threadId}
      className={
        main
          ? "absolute inset-0 z-20 flex flex-col overflow-hidden bg-card dark:bg-background"
          : "relative flex max-w-[75%] shrink-0 flex-col overflow-hidden border-l bg-sidebar transition-[width] duration-200 ease-linear"
      }
      style={main ? undefined : { width: open ? width : 0 }}
    >
      {open ? (
        <>
          {main ? null : <PanelResizeHandle onCommit={setWidth} />}
          <div className="kpw-header flex h-12 shrink-0 items-center gap-1 border-b px-2">
            {main ? expandTrigger : null}
            {/* A venture's four tabs outgrow a narrow panel: they scroll, the buttons stay in view. */}
            <div
              role="tablist"
              aria-label="Workspace tabs"
              className="flex min-w-0 items-center gap-1 overflow-x-auto"
            >
              {tabs.map((t) => (
                <button
                  key={t.value}
                  role="tab"
                  type="button"
                  aria-selected={t.value === tab}
                  onClick={() => view.setWorkspaceTab(t.value)}
                  className="flex shrink-0 items-center gap-1.5 rounded-md px-2 py-1 text-xs font-medium text-muted-foreground hover:text-foreground aria-selected:bg-accent aria-selected:text-foreground"
                >
                  <t.icon className="size-3.5" />
                  {t.label}
                  {t.value !== tab ? t.marker?.(context) : null}
                </button>
              ))}
            </div>
            <span className="flex-1" />
            {main ? (
              <IconAction
                label="Collapse workspace"
                side="bottom"
                icon={<Minimize2 />}
                onClick={() => view.setWorkspaceLocation("side")}
              />
            ) : (
              <IconAction
                label="Expand workspace"
                side="bottom"
                icon={<Maximize2 />}
                onClick={() => view.setWorkspaceLocation("main")}
              />
            )}
            <IconAction
              label="Hide workspace panel"
              tip="Hide workspace"
              side="bottom"
              icon={<PanelRightClose />}
              onClick={view.hideWorkspace}
            />
          </div>
          <div className="flex min-h-0 flex-1 flex-col" role="tabpanel">
            {active?.render(context)}
          </div>
        </>
      ) : null}
    </aside>
  );
}
