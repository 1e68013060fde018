import type { MergeReadiness } from "../api/contract";
import { Button } from "../ui/button";
import { GitCard, SelectField } from "./GitCard";
import type { GitForm, UpdateGitForm } from "./gitForm";

// The merge, held to the head commit the user looked at and to an explicit confirmation.
export function MergeCard({
  merge,
  form,
  update,
  merging,
  onMerge,
}: {
  merge: MergeReadiness;
  form: GitForm;
  update: UpdateGitForm;
  merging: boolean;
  onMerge: () => void;
}) {
  return (
    <GitCard
      title="Merge"
      text={
        merge.canMerge
          ? "Ready to merge with the expected head SHA guard."
          : (merge.blockedReason ?? "Merge is blocked.")
      }
    >
      <SelectField
        label="Method"
        value={form.mergeMethod}
        options={merge.allowedMethods.map((method) => ({ value: method, label: method }))}
        onChange={(mergeMethod) => update({ mergeMethod })}
      />
      <label className="flex items-center gap-2 text-xs">
        <input
          type="checkbox"
          checked={form.confirmMerge}
          onChange={(event) => update({ confirmMerge: event.target.checked })}
        />
        Confirm merge
      </label>
      <Button
        className="self-start"
        disabled={!merge.canMerge || !form.confirmMerge || merging}
        onClick={onMerge}
      >
        Merge PR
      </Button>
    </GitCard>
  );
}
