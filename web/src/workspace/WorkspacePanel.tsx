import { PanelRightClose, PenTool } from "lucide-react";

import { isNumber, usePref } from "../prefs/storage";
import { IconAction } from "../ui/IconAction";
import { ArtifactsTab } from "./ArtifactsTab";

// The right-hand panel beside the conversation. Closed, it keeps no width and is inert.
export function WorkspacePanel({
  projectId,
  threadId,
  folderId,
  open,
  onClose,
}: {
  projectId: string;
  threadId: string;
  folderId: string | null;
  open: boolean;
  onClose: () => void;
}) {
  const [width] = usePref("kpw.workspace.width", 420, isNumber);
  return (
    <aside
      aria-label="Workspace"
      aria-hidden={!open}
      inert={!open}
      data-project-id={projectId}
      data-thread-id={threadId}
      className="flex max-w-[75%] shrink-0 flex-col overflow-hidden border-l bg-sidebar transition-[width] duration-200 ease-linear"
      style={{ width: open ? width : 0 }}
    >
      {open ? (
        <>
          <div className="kpw-header flex shrink-0 items-center gap-1 border-b px-2">
            <div role="tablist" className="flex items-center gap-1">
              <button
                role="tab"
                aria-selected="true"
                className="flex items-center gap-1.5 rounded-md bg-accent px-2 py-1 text-xs font-medium"
              >
                <PenTool className="size-3.5" />
                Artifacts
              </button>
            </div>
            <span className="flex-1" />
            <IconAction
              label="Hide workspace panel"
              tip="Hide workspace"
              side="bottom"
              icon={<PanelRightClose />}
              onClick={onClose}
            />
          </div>
          <ArtifactsTab projectId={projectId} folderId={folderId} />
        </>
      ) : null}
    </aside>
  );
}
