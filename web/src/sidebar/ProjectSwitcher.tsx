import { ChevronsUpDown, FolderGit2, Lightbulb, Plus, X } from "lucide-react";

import type { Project } from "../api/records";
import { MenuContent, MenuItem, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/menu";
import { Tooltip } from "../ui/tooltip";

export function ProjectIcon({ project }: { project: Pick<Project, "kind"> | null }) {
  return project?.kind === "venture" ? <Lightbulb /> : <FolderGit2 />;
}

// Second line of a project entry: the repository for code, the venture's act for ventures.
function projectDetail(project: Project, ventureAct: (projectId: string) => string | null) {
  if (project.kind !== "venture") return project.repoPath ?? "";
  return `${ventureAct(project.id) ?? "…"} · Venture`;
}

// Each entry is two menu items side by side, choosing and removing, so the remove button is an
// item of its own: the pointer and the arrow keys reach it without choosing the project.
export function ProjectSwitcher({
  projects,
  active,
  collapsed,
  ventureAct,
  onSelect,
  onRemove,
  onAdd,
}: {
  projects: readonly Project[];
  active: Project | null;
  collapsed: boolean;
  ventureAct: (projectId: string) => string | null;
  onSelect: (project: Project) => void;
  onRemove: (project: Project) => void;
  onAdd: () => void;
}) {
  return (
    <MenuRoot>
      <MenuTrigger asChild>
        <button
          type="button"
          aria-label={active ? active.name : "No project selected"}
          data-project-switcher
          className="flex h-11 w-full items-center gap-2 rounded-lg px-2 text-left hover:bg-sidebar-accent [&_svg]:size-4 [&_svg]:shrink-0"
        >
          <span className="flex size-7 items-center justify-center rounded-md bg-sidebar-accent">
            <ProjectIcon project={active} />
          </span>
          {collapsed ? null : (
            <>
              <span
                className={`min-w-0 flex-1 truncate text-sm font-medium ${active ? "" : "text-muted-foreground"}`}
              >
                {active ? active.name : "No project selected"}
              </span>
              <ChevronsUpDown className="text-muted-foreground" />
            </>
          )}
        </button>
      </MenuTrigger>
      <MenuContent>
        <MenuLabel>Projects</MenuLabel>
        {projects.map((project) => (
          <div key={project.id} role="none" className="flex items-center gap-0.5">
            <MenuItem className="min-w-0 flex-1" onSelect={() => onSelect(project)}>
              <ProjectIcon project={project} />
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate font-medium">{project.name}</span>
                <span className="truncate text-muted-foreground">
                  {projectDetail(project, ventureAct)}
                </span>
              </span>
            </MenuItem>
            <Tooltip content="Remove from list">
              <MenuItem
                label={`Remove ${project.name}`}
                className="text-muted-foreground data-[highlighted]:text-destructive"
                onSelect={() => onRemove(project)}
              >
                <X />
              </MenuItem>
            </Tooltip>
          </div>
        ))}
        {projects.length > 0 ? <MenuSeparator /> : null}
        <MenuItem onSelect={onAdd}>
          <Plus />
          Add project…
        </MenuItem>
      </MenuContent>
    </MenuRoot>
  );
}
