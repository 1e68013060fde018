import type { GitState } from "../api/records";
import { Button } from "../ui/button";
import { GitCard } from "./GitCard";
import { plural } from "./gitForm";

// Publishing the branch's commits, offered while there is something origin lacks.
export function PushCard({ status, onPush }: { status: GitState; onPush: () => void }) {
  const state = status.published
    ? `${status.branch} is ${plural(status.ahead, "commit")} ahead.`
    : `${status.branch} has not been pushed to origin yet.`;
  return (
    <GitCard title="Push to origin" text={`${state} This does not open a PR.`}>
      <Button className="self-start" onClick={onPush}>
        Push to origin
      </Button>
    </GitCard>
  );
}

// Catching up with the upstream; a fast-forward needs a clean worktree.
export function PullCard({ status, onPull }: { status: GitState; onPull: () => void }) {
  return (
    <GitCard
      title="Pull from origin"
      text={`${status.branch} is ${plural(status.behind, "commit")} behind ${status.upstream}. Fast-forward to catch up.`}
    >
      {status.dirty ? (
        <p className="text-xs text-warning">Commit or discard local changes before pulling.</p>
      ) : null}
      <Button className="self-start" disabled={status.dirty} onClick={onPull}>
        Pull latest
      </Button>
    </GitCard>
  );
}

export const offersPush = (status: GitState) =>
  status.canPush &&
  status.branch !== null &&
  status.branch !== "HEAD" &&
  (status.ahead > 0 || !status.published);

export const offersPull = (status: GitState) => status.behind > 0 && status.hasUpstream;
