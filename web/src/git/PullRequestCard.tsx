import { LoaderCircle } from "lucide-react";

import { api } from "../api/client";
import type { GitState, PullRequest } from "../api/records";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { Field, Input, Textarea } from "../ui/field";
import { GitCard } from "./GitCard";
import type { GitForm, UpdateGitForm } from "./gitForm";
import { shortSha } from "./gitStatus";
import { SuggestButton } from "./SuggestButton";

// Off the default branch: the branch's pull request, or the form that opens one.
export function PullRequestCard({
  projectId,
  status,
  pullRequest,
  loading,
  form,
  update,
  onOpen,
}: {
  projectId: string;
  status: GitState;
  pullRequest: PullRequest | null;
  loading: boolean;
  form: GitForm;
  update: UpdateGitForm;
  onOpen: () => void;
}) {
  if (!status.remote?.isGitHub) {
    return (
      <GitCard
        title="Pull request"
        text="The origin remote is not a supported GitHub remote, so the pull-request controls are disabled."
      />
    );
  }
  if (loading) {
    return (
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <LoaderCircle className="size-4 animate-spin" /> Loading pull request state…
      </p>
    );
  }
  if (pullRequest) return <PullRequestHead pullRequest={pullRequest} />;
  return (
    <GitCard
      title="Open PR"
      text="This pushes the current branch to origin and creates a ready-to-review PR."
    >
      <SuggestButton
        label="Suggest pull request"
        suggest={async () => {
          const { title, body } = await api.suggestPullRequestContent(projectId);
          update({ prTitle: title, prBody: body });
        }}
      />
      <Field label="Title">
        <Input value={form.prTitle} onChange={(event) => update({ prTitle: event.target.value })} />
      </Field>
      <Field label="Body">
        <Textarea
          placeholder="Leave empty to use the local PR template when present."
          value={form.prBody}
          onChange={(event) => update({ prBody: event.target.value })}
        />
      </Field>
      <Button className="self-start" onClick={onOpen}>
        Open PR
      </Button>
    </GitCard>
  );
}

function PullRequestHead({ pullRequest: pr }: { pullRequest: PullRequest }) {
  const state = pr.merged ? "merged" : pr.draft ? "draft" : pr.state;
  return (
    <GitCard title={`PR #${pr.number}`}>
      <div className="flex items-center gap-2">
        <Badge tone={pr.merged ? "success" : "outline"}>{state}</Badge>
        <a
          className="truncate text-link underline-offset-4 hover:underline"
          href={pr.url}
          target="_blank"
          rel="noopener noreferrer"
        >
          {pr.title}
        </a>
      </div>
      <p className="font-mono text-xs text-muted-foreground">
        {pr.headRefName} → {pr.baseRefName} · {shortSha(pr.headSha)}
      </p>
    </GitCard>
  );
}
