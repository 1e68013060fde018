import { LoaderCircle, Trash2 } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { errorText } from "../api/changes";
import { runningThreads, useAnyRunning } from "../runs/runningThreads";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";

// Saving and deleting in the agents dialog and the flows editor: a save toasts what it did, or
// its failure; a deletion is refused while any run is active, as the native side would.
export function useEditorActions({
  saveFailure,
  runningRefusal,
}: {
  saveFailure: string;
  runningRefusal: string;
}) {
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const running = useAnyRunning();
  // `send` answers the success toast.
  const save = async (send: () => Promise<string>) => {
    setSaving(true);
    try {
      toast.success(await send());
    } catch (error) {
      toast.error(errorText(error, saveFailure));
    } finally {
      setSaving(false);
    }
  };
  const remove = async (send: () => Promise<void>) => {
    if (runningThreads.get().size > 0) return void toast.error(runningRefusal);
    setDeleting(true);
    try {
      await send();
    } finally {
      setDeleting(false);
    }
  };
  return { saving, deleting, running, save, remove };
}

// The built-in badge, the delete button that waits for runs to end, and Save.
export function EditorFooter({
  builtIn,
  deletable,
  deleteLabel,
  runningTip,
  saveLabel,
  actions,
  onDelete,
  onSave,
}: {
  builtIn: boolean;
  deletable: boolean;
  deleteLabel: string;
  runningTip: string;
  saveLabel: string;
  actions: ReturnType<typeof useEditorActions>;
  onDelete: () => void;
  onSave: () => void;
}) {
  return (
    <div className="flex items-center gap-2">
      {builtIn ? <Badge>built-in</Badge> : null}
      {deletable ? (
        <IconAction
          label={deleteLabel}
          tip={actions.running ? runningTip : deleteLabel}
          icon={<Trash2 />}
          disabled={actions.running || actions.deleting}
          onClick={onDelete}
        />
      ) : null}
      <Button className="ml-auto" disabled={actions.saving} onClick={onSave}>
        {actions.saving ? <LoaderCircle className="animate-spin" /> : null}
        {saveLabel}
      </Button>
    </div>
  );
}
