import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  Check,
  FolderGit2,
  GitBranch,
  GitFork,
  Lightbulb,
  LoaderCircle,
  RefreshCw,
  Search,
} from "lucide-react";
import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";

import { api } from "../api/client";
import { changes, errorText } from "../api/changes";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import type { Project, ScannedRepo } from "../api/records";
import { relativeTime } from "../sidebar/relativeTime";
import { Button } from "../ui/button";
import { Dialog } from "../ui/dialog";
import { Input } from "../ui/field";
import { ReadError } from "../ui/ReadError";
import { Tooltip } from "../ui/tooltip";
import { defaultFlowId, emptyScanText, matchesRepo } from "./repoRoots";

export type AddProjectMode = "code" | "venture";

const optionId = (path: string) => `repo-option-${encodeURIComponent(path)}`;

// An option of the search list: chosen by a click, or from the search field with the arrow
// keys and Enter.
function RepoRow({
  repo,
  adding,
  added,
  active,
  onChoose,
  onHover,
}: {
  repo: ScannedRepo;
  adding: boolean;
  added: boolean;
  active: boolean;
  onChoose: () => void;
  onHover: () => void;
}) {
  const second = repo.isGitHub ? `${repo.githubOwner ?? ""}/${repo.githubRepo ?? ""}` : repo.path;
  return (
    <li role="option" id={optionId(repo.path)} aria-selected={active} aria-disabled={adding}>
      <div
        className={`flex w-full cursor-pointer items-center gap-3 rounded-md px-2 py-1.5 text-left [&_svg]:size-4 [&_svg]:shrink-0 ${active ? "bg-accent text-accent-foreground" : ""}`}
        onClick={adding ? undefined : onChoose}
        onPointerMove={onHover}
      >
        {repo.isGitHub ? <GitFork /> : <FolderGit2 />}
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-medium">{repo.name}</span>
          <span className="truncate text-xs text-muted-foreground">{second}</span>
        </span>
        <span className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground [&_svg]:size-3">
          {repo.branch ? (
            <>
              <GitBranch />
              {repo.branch}
            </>
          ) : null}
          {repo.dirty ? (
            <Tooltip content="Uncommitted changes">
              <span aria-label="Uncommitted changes" className="size-1.5 rounded-full bg-warning" />
            </Tooltip>
          ) : null}
          <span>{relativeTime(repo.lastCommitAt)}</span>
          {adding ? (
            <LoaderCircle className="animate-spin" />
          ) : added ? (
            <Check className="text-success" />
          ) : null}
        </span>
      </div>
    </li>
  );
}

function RepoGroup({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <ul role="group" aria-label={title} className="flex flex-col gap-px">
      <li role="presentation" className="px-2 py-1 text-xs font-medium text-muted-foreground">
        {title}
      </li>
      {children}
    </ul>
  );
}

export function AddProjectDialog({
  open,
  mode,
  projects,
  onModeChange,
  onClose,
  onAdded,
}: {
  open: boolean;
  mode: AddProjectMode;
  projects: readonly Project[];
  onModeChange: (mode: AddProjectMode) => void;
  onClose: () => void;
  onAdded: (project: Project) => void;
}) {
  const cache = useQueryClient();
  const repos = useQuery(queries.repos(open && mode === "code"));
  const info = useQuery({ ...queries.info(), enabled: open });
  const flows = useQuery({ ...queries.flows(), enabled: open });
  const [search, setSearch] = useState("");
  const [active, setActive] = useState(0);
  const [path, setPath] = useState("");
  const [ventureName, setVentureName] = useState("");
  const [addingPath, setAddingPath] = useState<string | null>(null);

  const rescan = useMutation({
    mutationFn: async () => {
      await api.repos(true);
      await cache.invalidateQueries({ queryKey: keys.repos() });
    },
    onError: (error) => toast.error(errorText(error, "Repo scan failed")),
  });

  const create = useMutation({
    mutationFn: (input: Record<string, unknown>) => changes(cache).createProject(input),
    onSuccess: (project) => {
      toast.success(`${project.kind === "venture" ? "Created" : "Opened"} ${project.name}`);
      setPath("");
      setVentureName("");
      onAdded(project);
    },
    onError: (error) => toast.error(errorText(error, "Could not add the project")),
    onSettled: () => setAddingPath(null),
  });

  const addRepo = (repoPath: string, name?: string) => {
    setAddingPath(repoPath);
    create.mutate({
      repoPath,
      ...(name === undefined ? {} : { name }),
      defaultFlowId: defaultFlowId(flows.data),
    });
  };

  const known = useMemo(() => new Set(projects.map((p) => p.repoPath)), [projects]);
  const shown = (repos.data ?? []).filter((repo) => matchesRepo(repo, search));
  const github = shown.filter((r) => r.isGitHub);
  const other = shown.filter((r) => !r.isGitHub);
  // The keyboard walks the options in the order drawn: the GitHub group, then the others.
  const ordered = [...github, ...other];
  const activeRepo = ordered[Math.min(active, ordered.length - 1)] ?? null;
  const activeId = activeRepo ? optionId(activeRepo.path) : undefined;
  useEffect(() => {
    if (activeId) document.getElementById(activeId)?.scrollIntoView({ block: "nearest" });
  }, [activeId]);
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const last = ordered.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(active + 1, last),
      ArrowUp: Math.max(active - 1, 0),
      Home: 0,
      End: last,
    };
    if (event.key in moves && last >= 0) {
      event.preventDefault();
      setActive(moves[event.key]);
    } else if (event.key === "Enter" && activeRepo && !create.isPending) {
      event.preventDefault();
      addRepo(activeRepo.path, activeRepo.name);
    }
  };
  const row = (repo: ScannedRepo) => (
    <RepoRow
      key={repo.path}
      repo={repo}
      adding={addingPath === repo.path}
      added={known.has(repo.path)}
      active={repo === activeRepo}
      onChoose={() => addRepo(repo.path, repo.name)}
      onHover={() => setActive(ordered.indexOf(repo))}
    />
  );

  const repoList = () => {
    if (repos.isPending || rescan.isPending) {
      return (
        <p className="flex items-center gap-2 p-3 text-muted-foreground">
          <LoaderCircle className="size-4 animate-spin" /> Scanning your repositories…
        </p>
      );
    }
    if (repos.isError) {
      return (
        <ReadError
          className="p-3"
          what="Repo scan failed"
          error={repos.error}
          onRetry={() => void repos.refetch()}
        />
      );
    }
    if ((repos.data ?? []).length === 0) {
      return (
        <p className="p-3 text-muted-foreground">{emptyScanText(info.data?.repoRoots ?? [])}</p>
      );
    }
    return (
      <>
        {github.length > 0 ? <RepoGroup title="GitHub">{github.map(row)}</RepoGroup> : null}
        {other.length > 0 ? (
          <RepoGroup title="Other git repositories">{other.map(row)}</RepoGroup>
        ) : null}
      </>
    );
  };

  const modeButton = (value: AddProjectMode, label: string, icon: React.ReactNode) => (
    <Button
      variant={mode === value ? "default" : "outline"}
      aria-pressed={mode === value}
      onClick={() => onModeChange(value)}
    >
      {icon} {label}
    </Button>
  );
  const submitPath = () => path.trim() && !create.isPending && addRepo(path.trim());
  const submitVenture = () =>
    ventureName.trim() &&
    !create.isPending &&
    create.mutate({ kind: "venture", name: ventureName.trim() });

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title="Add a project"
      description="Connect code or start a repository-free venture."
      className="max-w-2xl"
      headerExtra={
        mode === "code" ? (
          <Button
            variant="outline"
            size="sm"
            disabled={rescan.isPending}
            onClick={() => rescan.mutate()}
          >
            <RefreshCw className={rescan.isPending ? "animate-spin" : ""} /> Rescan
          </Button>
        ) : null
      }
    >
      <div className="flex gap-2">
        {modeButton("code", "Code project", <FolderGit2 />)}
        {modeButton("venture", "Venture", <Lightbulb />)}
      </div>
      {mode === "code" ? (
        <>
          <div className="flex flex-col rounded-lg border">
            <div className="flex items-center gap-2 border-b px-2">
              <Search className="size-4 text-muted-foreground" />
              <input
                className="h-9 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
                placeholder="Search repositories…"
                role="combobox"
                aria-expanded
                aria-controls="repo-options"
                aria-activedescendant={activeId}
                value={search}
                onChange={(e) => {
                  setSearch(e.target.value);
                  setActive(0);
                }}
                onKeyDown={onSearchKey}
              />
            </div>
            <div
              id="repo-options"
              role="listbox"
              aria-label="Repositories"
              className="max-h-80 overflow-y-auto p-1"
              data-testid="repo-list"
            >
              {repoList()}
            </div>
          </div>
          <div className="flex gap-2">
            <Input
              placeholder="Paste a repository path to add it directly…  e.g. ~/Documents/my-repo"
              value={path}
              onChange={(e) => setPath(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && submitPath()}
            />
            <Button disabled={create.isPending || path.trim() === ""} onClick={submitPath}>
              Add
            </Button>
          </div>
        </>
      ) : (
        <div className="flex flex-col gap-2">
          <label className="text-sm font-medium" htmlFor="venture-name">
            Venture name
          </label>
          <p className="text-muted-foreground">
            Start from an idea. No repository needed — you'll get one when you're ready to build.
          </p>
          <div className="flex gap-2">
            <Input
              id="venture-name"
              placeholder="e.g. Developer research copilot"
              value={ventureName}
              onChange={(e) => setVentureName(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && submitVenture()}
            />
            <Button
              disabled={create.isPending || ventureName.trim() === ""}
              onClick={submitVenture}
            >
              Create
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
