import { useQueryClient } from "@tanstack/react-query";
import { Trash2 } from "lucide-react";
import { useState } from "react";

import { changes } from "../api/changes";
import type { Artifact } from "../api/contract";
import { useProjectRunning } from "../runs/runningThreads";
import { ConfirmDialog } from "../ui/dialogs";
import { IconAction } from "../ui/IconAction";

// "Delete artifact" and its confirmation; refused while a run of the project may still use it.
export function DeleteArtifact({
  projectId,
  artifact,
  noun,
  onDeleted,
}: {
  projectId: string;
  artifact: Artifact;
  noun: string;
  onDeleted: () => void;
}) {
  const cache = useQueryClient();
  const running = useProjectRunning(projectId);
  const [asking, setAsking] = useState(false);
  // The dialog keeps "Delete" disabled while the deletion is under way and toasts its failure.
  const remove = async () => {
    await changes(cache).deleteArtifact(projectId, artifact.kind, artifact.slug);
    onDeleted();
  };
  return (
    <>
      <IconAction
        label="Delete artifact"
        tip={running ? "Stop active runs before deleting artifacts" : "Delete artifact"}
        side="bottom"
        icon={<Trash2 />}
        disabled={running}
        onClick={() => setAsking(true)}
      />
      <ConfirmDialog
        open={asking}
        title={`Delete “${artifact.title}”?`}
        confirmLabel="Delete"
        blocked={running}
        onConfirm={remove}
        onClose={() => setAsking(false)}
      >
        This permanently removes the {noun}. This can’t be undone.
      </ConfirmDialog>
    </>
  );
}
