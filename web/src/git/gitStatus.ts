import type { GitState } from "../api/records";

// The short word beside the branch: what the dialog would offer first.
export function gitStateWord(status: GitState): string {
  if (status.branch !== null && status.branch === status.defaultBranch) return "Create branch";
  if (status.remote?.isGitHub) {
    const pr = status.pullRequest;
    if (!pr) return "Open PR";
    return pr.merged ? `Merged #${pr.number}` : `PR #${pr.number}`;
  }
  return "Git";
}

export function gitTooltip(status: GitState, blocked: boolean): string {
  if (blocked) return "Git actions are paused while an agent is running";
  const branch = status.branch ?? "detached";
  return status.dirty ? `${branch} — dirty worktree` : branch;
}

// Room left beside the full-size control; once compact, the control waits for clearly more
// room before growing back, so a width near the edge does not flicker between the two.
export const compactBelow = 160;
export const fullFrom = 216;
export function nextCompact(compact: boolean, room: number): boolean {
  return compact ? room < fullFrom : room < compactBelow;
}

export const shortSha = (sha: string | null) => (sha ? sha.slice(0, 12) : "unknown");
// One formatter, made on first use: making one reads the locale's data, which costs far more
// than formatting with it.
let clockFormat: Intl.DateTimeFormat | null = null;
const clock = (iso: string) => {
  clockFormat ??= new Intl.DateTimeFormat([], { hour: "numeric", minute: "2-digit" });
  return clockFormat.format(new Date(iso));
};

// The state card's lines, in the order the dialog shows them.
export function gitStateLines(status: GitState): string[] {
  const synced = status.remoteFetchedAt ?? status.refreshedAt;
  return [
    `Ahead ${status.ahead} / behind ${status.behind}`,
    status.upstream ? `Upstream ${status.upstream}` : "No upstream",
    `Remote ${status.remote?.url ?? "none"}`,
    `Head ${shortSha(status.headSha)}`,
    `Remote head ${shortSha(status.remoteHeadSha)}`,
    synced ? `Synced ${clock(synced)}` : "Synced not fetched",
  ];
}
