import type { Project } from "../api/contract";
import type { WorkspaceTab } from "../layout/viewStore";

export type TabProject = Pick<Project, "kind" | "repoPath">;

const ventureTabs: readonly WorkspaceTab[] = ["design", "documents", "evidence", "journey"];

export const hasRepository = (project: TabProject) => (project.repoPath ?? "").trim() !== "";

// The tab a project may show for the stored one: a venture keeps to its own tabs and opens on
// Journey, a project without a repository has only Artifacts.
export function tabFor(project: TabProject, stored: WorkspaceTab): WorkspaceTab {
  if (project.kind === "venture") return ventureTabs.includes(stored) ? stored : "journey";
  if (!hasRepository(project)) return "design";
  return ventureTabs.includes(stored) && stored !== "design" ? "files" : stored;
}
