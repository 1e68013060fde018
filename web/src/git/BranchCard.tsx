import { Button } from "../ui/button";
import { Field, Input } from "../ui/field";
import { GitCard } from "./GitCard";
import type { GitForm, UpdateGitForm } from "./gitForm";

// On the default branch: work starts on a feature branch.
export function BranchCard({
  form,
  update,
  onCreate,
}: {
  form: GitForm;
  update: UpdateGitForm;
  onCreate: () => void;
}) {
  return (
    <GitCard
      title="Create branch"
      text="Create and switch to a feature branch from the default branch."
    >
      <Field label="Branch name">
        <Input
          className="font-mono"
          value={form.newBranch}
          onChange={(event) => update({ newBranch: event.target.value })}
        />
      </Field>
      <Button className="self-start" onClick={onCreate}>
        Create branch
      </Button>
    </GitCard>
  );
}
