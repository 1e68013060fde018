// A root inside a user's home folder is shown from "~".
export function tildePath(path: string): string {
  return path.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, "~");
}

export function emptyScanText(roots: readonly string[]): string {
  if (roots.length >= 1 && roots.length <= 3) {
    return `No git repositories found under ${roots.map(tildePath).join(", ")}.`;
  }
  return "No git repositories found in your configured roots.";
}

export interface RepoLike {
  name: string;
  path: string;
  githubOwner: string | null;
  githubRepo: string | null;
}

export function matchesRepo(repo: RepoLike, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const fullName =
    repo.githubOwner && repo.githubRepo ? `${repo.githubOwner}/${repo.githubRepo}` : "";
  return [repo.name, repo.path, fullName].some((text) => text.toLowerCase().includes(needle));
}

// Prefer the flow named "Claude Code", else the first flow.
export function defaultFlowId(flows: ReadonlyArray<{ id: string; name: string }> | undefined) {
  return flows?.find((f) => f.name === "Claude Code")?.id ?? flows?.[0]?.id ?? null;
}
