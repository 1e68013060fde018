import { GitCompareArrows, ListTree, PenTool, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

import type { WorkspaceLocation, WorkspaceTab } from "../layout/viewStore";
import { ArtifactsDot, ArtifactsTab } from "./ArtifactsTab";
import { ChangesTab } from "./ChangesTab";
import { FilesTab } from "./FilesTab";
import { hasRepository, type TabProject } from "./tabChoice";

// What every tab is handed by the panel.
export interface TabContext {
  project: TabProject & { id: string };
  threadId: string;
  folderId: string | null;
  location: WorkspaceLocation;
}

export interface WorkspaceTabSpec {
  value: WorkspaceTab;
  label: string;
  icon: LucideIcon;
  shown: (project: TabProject) => boolean;
  render: (context: TabContext) => ReactNode;
  // Drawn on the trigger while another tab shows (a mark of something new).
  marker?: (context: TabContext) => ReactNode;
}

// The panel's tabs in their order; the panel draws those a project shows.
export const workspaceTabs: readonly WorkspaceTabSpec[] = [
  {
    value: "files",
    label: "Files",
    icon: ListTree,
    shown: (p) => p.kind !== "venture" && hasRepository(p),
    render: (c) => <FilesTab projectId={c.project.id} location={c.location} />,
  },
  {
    value: "changes",
    label: "Changes",
    icon: GitCompareArrows,
    shown: (p) => p.kind !== "venture" && hasRepository(p),
    render: (c) => <ChangesTab threadId={c.threadId} location={c.location} />,
  },
  {
    value: "design",
    label: "Artifacts",
    icon: PenTool,
    shown: () => true,
    render: (c) => <ArtifactsTab projectId={c.project.id} folderId={c.folderId} />,
    marker: (c) => <ArtifactsDot projectId={c.project.id} folderId={c.folderId} />,
  },
];
