import { api } from "../api/client";
import type { GitState } from "../api/records";
import { Button } from "../ui/button";
import { Field, Input } from "../ui/field";
import { GitCard, SelectField } from "./GitCard";
import type { GitForm, UpdateGitForm } from "./gitForm";
import { SuggestButton } from "./SuggestButton";

const targets = [
  { value: "current", label: "Current branch" },
  { value: "new-branch", label: "New branch" },
] as const;

// Dirty files committed on the current branch, or on a new one made for them.
export function CommitCard({
  projectId,
  status,
  form,
  update,
  committing,
  onCommit,
}: {
  projectId: string;
  status: GitState;
  form: GitForm;
  update: UpdateGitForm;
  committing: boolean;
  onCommit: () => void;
}) {
  const onBranch = status.branch !== null && status.branch !== "HEAD";
  const newBranch = form.commitTarget === "new-branch";
  const ready =
    !committing &&
    form.commitMessage.trim() !== "" &&
    (!newBranch || form.commitBranch.trim() !== "");
  return (
    <GitCard
      title="Commit local changes"
      tone="warning"
      text={`Commit all dirty files on ${onBranch ? status.branch : "current branch"}, or create a new branch first.`}
    >
      <SelectField
        label="Target"
        value={form.commitTarget}
        options={targets}
        onChange={(commitTarget) => update({ commitTarget })}
      />
      {newBranch ? (
        <Field label="New branch">
          <Input
            className="font-mono"
            value={form.commitBranch}
            onChange={(event) => update({ commitBranch: event.target.value })}
          />
        </Field>
      ) : null}
      <div className="flex items-end gap-1">
        <Field label="Commit message" className="flex-1">
          <Input
            value={form.commitMessage}
            onChange={(event) => update({ commitMessage: event.target.value })}
          />
        </Field>
        <SuggestButton
          label="Suggest commit message"
          suggest={async () => update({ commitMessage: await api.suggestCommitMessage(projectId) })}
        />
      </div>
      <Button className="self-start" disabled={!ready} onClick={onCommit}>
        Commit changes
      </Button>
    </GitCard>
  );
}
