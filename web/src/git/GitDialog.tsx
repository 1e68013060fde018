import { useQuery } from "@tanstack/react-query";
import { GitBranch } from "lucide-react";
import { useState } from "react";

import { queries } from "../api/queries";
import type { GitState, PrView, Thread } from "../api/records";
import { Badge } from "../ui/badge";
import { DotLoader } from "../ui/DotLoader";
import { Button } from "../ui/button";
import { Dialog } from "../ui/dialog";
import { ReadError } from "../ui/ReadError";
import { BranchCard } from "./BranchCard";
import { CleanupCard } from "./CleanupCard";
import { CommitCard } from "./CommitCard";
import {
  contextMoved,
  emptyGitForm,
  followContext,
  type FormContext,
  type GitForm,
} from "./gitForm";
import { gitStateLines } from "./gitStatus";
import { MergeCard } from "./MergeCard";
import { PrDetailCards } from "./PrDetailCards";
import { PullRequestCard } from "./PullRequestCard";
import { offersPull, offersPush, PullCard, PushCard } from "./SyncCards";
import { useCleanup } from "./useCleanup";
import { useGitAction } from "./useGitAction";

// The repository's live state and, step by step, what fits it: commit, push, pull, branch, open
// and merge a pull request, and clean up after the merge.
export function GitDialog({
  open,
  onOpenChange,
  projectId,
  projectName,
  thread,
  status,
  blocked,
  reading,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectId: string;
  projectName: string;
  thread: Thread;
  status: GitState;
  blocked: boolean;
  reading: boolean;
}) {
  const named = status.branch !== null && status.branch !== "HEAD";
  const onDefault = status.branch !== null && status.branch === status.defaultBranch;
  const onGitHub = !!status.remote?.isGitHub;
  // The pull request's details are read only while the dialog shows them.
  const detailsShown = onGitHub && !onDefault;
  const detailsQuery = useQuery(queries.pullRequest(projectId, open && detailsShown));
  const details = onDefault ? undefined : (detailsQuery.data as PrView | undefined);
  const pullRequest = (onDefault ? null : details?.pullRequest) ?? status.pullRequest;

  const [form, setForm] = useState<GitForm>(emptyGitForm);
  const update = (patch: Partial<GitForm>) => setForm((now) => ({ ...now, ...patch }));
  const { act, busy, change } = useGitAction(projectId, thread, blocked);
  const cleanup = useCleanup(projectId, change, blocked);

  // A merged pull request of a feature branch leaves that branch to clean up.
  const mergedBranch =
    pullRequest?.merged && pullRequest.headRefName !== status.defaultBranch
      ? pullRequest.headRefName
      : null;
  const context: FormContext = {
    open,
    onDefault,
    title: thread.title,
    branch: status.branch,
    defaultMethod: details?.merge?.defaultMethod ?? null,
    mergedBranch,
  };
  // Adjusted while rendering, so the dialog never paints stale proposals.
  const [seen, setSeen] = useState<FormContext | null>(null);
  if (contextMoved(seen, context)) {
    setSeen(context);
    setForm((now) => followContext(now, seen, context));
    // Each opening starts without the last clean-up's steps.
    if (open && !seen?.open) cleanup.clear();
  }

  const commit = () => {
    const toNewBranch = form.commitTarget === "new-branch";
    const branchName = toNewBranch ? form.commitBranch.trim() : null;
    void act(
      "commit",
      (c) => c.commitProjectChanges(projectId, { message: form.commitMessage, branchName }),
      "Committed changes",
      branchName,
    );
  };
  const openPullRequest = () => {
    const title = form.prTitle.trim();
    const body = form.prBody.trim();
    void act(
      "open-pr",
      (c) =>
        c.createProjectPullRequest(projectId, {
          ...(title ? { title } : {}),
          ...(body ? { body } : {}),
        }),
      "Pull request opened",
      status.branch,
    );
  };
  const mergePullRequest = async () => {
    const expectedHeadSha = details?.merge?.expectedHeadSha;
    if (!pullRequest || !expectedHeadSha) return;
    const merged = await act(
      "merge",
      (c) =>
        c.mergeProjectPullRequest(projectId, {
          number: pullRequest.number,
          confirm: form.confirmMerge,
          method: form.mergeMethod,
          expectedHeadSha,
        }),
      "Pull request merged",
    );
    if (merged === undefined) return;
    update({
      confirmMerge: false,
      ...(pullRequest.headRefName !== status.defaultBranch
        ? { cleanupBranch: pullRequest.headRefName }
        : {}),
    });
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Git and GitHub"
      description={`${projectName} uses live state from the selected project folder.`}
      icon={<GitBranch />}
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
          <StateLines status={status} />
          {status.remoteFetchError ? (
            <li className="text-warning">Remote fetch failed: {status.remoteFetchError}</li>
          ) : null}
        </ul>
      </section>
      {status.dirty ? (
        <CommitCard
          projectId={projectId}
          status={status}
          form={form}
          update={update}
          committing={busy === "commit"}
          onCommit={commit}
        />
      ) : null}
      {offersPush(status) ? (
        <PushCard
          status={status}
          onPush={() => void act("push", (c) => c.pushProjectBranch(projectId), "Pushed to origin")}
        />
      ) : null}
      {offersPull(status) ? (
        <PullCard
          status={status}
          onPull={() => void act("pull", (c) => c.pullProjectBranch(projectId), "Pulled latest")}
        />
      ) : null}
      {onDefault ? (
        <BranchCard
          form={form}
          update={update}
          onCreate={() =>
            void act(
              "branch",
              (c) => c.createProjectBranch(projectId, { name: form.newBranch }),
              "Branch created",
              form.newBranch,
            )
          }
        />
      ) : (
        <PullRequestCard
          projectId={projectId}
          status={status}
          pullRequest={pullRequest}
          loading={detailsShown && detailsQuery.isLoading}
          form={form}
          update={update}
          onOpen={openPullRequest}
        />
      )}
      {detailsShown && detailsQuery.isError ? (
        <ReadError
          what="Could not load the pull request"
          error={detailsQuery.error}
          onRetry={() => void detailsQuery.refetch()}
        />
      ) : null}
      {details?.pullRequest ? <PrDetailCards view={details} /> : null}
      {pullRequest && details?.merge ? (
        <MergeCard
          merge={details.merge}
          form={form}
          update={update}
          merging={busy === "merge"}
          onMerge={() => void mergePullRequest()}
        />
      ) : null}
      {form.cleanupBranch ? (
        <CleanupCard
          branch={form.cleanupBranch}
          defaultBranch={status.defaultBranch}
          dirty={status.dirty}
          steps={cleanup.steps}
          running={cleanup.running}
          finished={cleanup.finished}
          onCleanUp={() => {
            if (form.cleanupBranch) void cleanup.cleanUp(form.cleanupBranch, status.defaultBranch);
          }}
        />
      ) : null}
      {status.github?.error ? (
        <p className="text-xs text-destructive">{status.github.error}</p>
      ) : null}
    </Dialog>
  );
}

// A component of its own, so its lines are made only while the dialog shows them, not each time
// the thread's header draws the closed dialog.
function StateLines({ status }: { status: GitState }) {
  return gitStateLines(status).map((line) => <li key={line}>{line}</li>);
}
