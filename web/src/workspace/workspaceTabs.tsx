import {
  Files,
  FlaskConical,
  GitCompareArrows,
  ListTree,
  Map as MapIcon,
  PenTool,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";

import type { WorkspaceLocation, WorkspaceTab } from "../layout/viewStore";
import { DocumentsTab } from "../venture/DocumentsTab";
import { EvidenceTab } from "../venture/EvidenceTab";
import { JourneyTab } from "../venture/JourneyTab";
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
  // The venture document open in Documents, held by the panel so other tabs can open one.
  openDocument: string | null;
  setOpenDocument: (id: string | null) => void;
  showDocument: (id: string) => void;
  showArtifact: (slug: string) => void;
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
  {
    value: "documents",
    label: "Documents",
    icon: Files,
    shown: (p) => p.kind === "venture",
    render: (c) => (
      <DocumentsTab projectId={c.project.id} openId={c.openDocument} onOpen={c.setOpenDocument} />
    ),
  },
  {
    value: "evidence",
    label: "Evidence",
    icon: FlaskConical,
    shown: (p) => p.kind === "venture",
    render: (c) => (
      <EvidenceTab
        projectId={c.project.id}
        onOpenDocument={c.showDocument}
        onOpenArtifact={c.showArtifact}
      />
    ),
  },
  {
    value: "journey",
    label: "Journey",
    icon: MapIcon,
    shown: (p) => p.kind === "venture",
    render: (c) => (
      <JourneyTab projectId={c.project.id} threadId={c.threadId} onOpenArtifact={c.showArtifact} />
    ),
  },
];
