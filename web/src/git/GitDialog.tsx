import { GitBranch } from "lucide-react";

import type { GitState } from "../api/records";
import { Badge } from "../ui/badge";
import { DotLoader } from "../ui/DotLoader";
import { Button } from "../ui/button";
import { Dialog } from "../ui/dialog";
import { gitStateLines } from "./gitStatus";

// The repository's live state as the git control opens it.
export function GitDialog({
  open,
  onOpenChange,
  projectName,
  status,
  blocked,
  reading,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectName: string;
  status: GitState;
  blocked: boolean;
  reading: boolean;
}) {
  const named = status.branch !== null && status.branch !== "HEAD";
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Git and GitHub"
      description={`${projectName} uses live state from the selected project folder.`}
      headerExtra={<GitBranch className="size-4 text-muted-foreground" />}
      className="max-h-[88vh] max-w-lg overflow-y-auto"
      footer={
        <Button variant="outline" onClick={() => onOpenChange(false)}>
          Close
        </Button>
      }
    >
      {blocked ? (
        <p className="rounded-md border border-warning/50 bg-warning/10 p-2 text-xs">
          Git and GitHub mutations are paused until active agent runs in this repository stop.
        </p>
      ) : null}
      <section className="flex flex-col gap-2 rounded-lg border p-3" data-testid="git-state">
        <div className="flex flex-wrap items-center gap-1.5">
          <Badge className="font-mono">{status.branch ?? "detached"}</Badge>
          {status.defaultBranch ? <Badge>default: {status.defaultBranch}</Badge> : null}
          {status.dirty ? <Badge tone="warning">dirty</Badge> : null}
          {named ? <Badge>{status.published ? "published" : "unpublished"}</Badge> : null}
          {reading ? <DotLoader className="text-muted-foreground" label="Reading" /> : null}
        </div>
        <ul className="flex flex-col gap-0.5 text-xs text-muted-foreground">
          {gitStateLines(status).map((line) => (
            <li key={line}>{line}</li>
          ))}
          {status.remoteFetchError ? (
            <li className="text-warning">Remote fetch failed: {status.remoteFetchError}</li>
          ) : null}
        </ul>
      </section>
      {status.github?.error ? (
        <p className="text-xs text-destructive">{status.github.error}</p>
      ) : null}
    </Dialog>
  );
}
