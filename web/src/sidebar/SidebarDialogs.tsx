import type { Folder, Project, Thread } from "../api/records";
import type { HostActions } from "../layout/useHostActions";
import { useProjectRunning, useThreadRunning } from "../runs/runningThreads";
import { ConfirmDialog, TextDialog } from "../ui/dialogs";

// The sidebar's open dialog and the record it works on.
export type Pending =
  | { kind: "new-folder" }
  | { kind: "rename-folder"; folder: Folder }
  | { kind: "delete-folder"; folder: Folder }
  | { kind: "rename-thread"; thread: Thread }
  | { kind: "delete-thread"; thread: Thread }
  | { kind: "remove-project"; project: Project }
  | null;

// Where focus goes back when a dialog opened from a menu closes: the button that opened the
// menu, or the list when that row is gone.
function returnFocusFor(pending: Pending): (() => HTMLElement | null) | undefined {
  const find = (selector: string) => () =>
    document.querySelector<HTMLElement>(selector) ??
    document.querySelector<HTMLElement>("[data-thread-scroller]");
  switch (pending?.kind) {
    case "rename-thread":
    case "delete-thread":
      return find(`[data-menu-for="thread:${CSS.escape(pending.thread.id)}"]`);
    case "rename-folder":
    case "delete-folder":
      return find(`[data-menu-for="folder:${CSS.escape(pending.folder.id)}"]`);
    case "remove-project":
      return find("[data-project-switcher]");
    default:
      return undefined;
  }
}

export function SidebarDialogs({
  pending,
  open,
  actions,
  onClose,
}: {
  pending: Pending;
  open: boolean;
  actions: HostActions;
  onClose: () => void;
}) {
  const thread =
    pending?.kind === "rename-thread" || pending?.kind === "delete-thread" ? pending.thread : null;
  const folder =
    pending?.kind === "rename-folder" || pending?.kind === "delete-folder" ? pending.folder : null;
  const project = pending?.kind === "remove-project" ? pending.project : null;
  const threadRunning = useThreadRunning(thread?.id ?? "");
  const projectRunning = useProjectRunning(project?.id ?? null);
  const returnFocus = returnFocusFor(pending);
  const shown = open ? pending?.kind : null;
  const never = () => Promise.resolve();

  return (
    <>
      <TextDialog
        open={shown === "new-folder" || shown === "rename-folder"}
        title={folder ? "Rename folder" : "New folder"}
        label="Name"
        placeholder="e.g. Auth revamp"
        initial={folder?.name ?? ""}
        submitLabel={folder ? "Save" : "Create"}
        onSubmit={(name) =>
          folder ? actions.renameFolder(folder, name) : actions.createFolder(name)
        }
        onClose={onClose}
        returnFocus={returnFocus}
      />
      <TextDialog
        open={shown === "rename-thread"}
        title="Rename thread"
        label="Title"
        initial={thread?.title ?? ""}
        submitLabel="Save"
        onSubmit={(title) => (thread ? actions.renameThread(thread, title) : never())}
        onClose={onClose}
        returnFocus={returnFocus}
      />
      <ConfirmDialog
        open={shown === "delete-folder"}
        title="Delete this folder?"
        confirmLabel="Delete"
        onConfirm={() => (folder ? actions.deleteFolder(folder) : never())}
        onClose={onClose}
        returnFocus={returnFocus}
      >
        “{folder?.name ?? ""}” will be removed. Threads inside it are kept and move back to the top
        level.
      </ConfirmDialog>
      <ConfirmDialog
        open={shown === "delete-thread"}
        title="Delete this thread?"
        confirmLabel="Delete"
        blocked={threadRunning}
        onConfirm={() => (thread ? actions.deleteThread(thread) : never())}
        onClose={onClose}
        returnFocus={returnFocus}
      >
        “{thread?.title ?? ""}” and its messages will be permanently removed. This cannot be undone.
      </ConfirmDialog>
      <ConfirmDialog
        open={shown === "remove-project"}
        title="Remove this repository?"
        confirmLabel="Remove"
        blocked={projectRunning}
        onConfirm={() => (project ? actions.removeProject(project) : never())}
        onClose={onClose}
        returnFocus={returnFocus}
      >
        “{project?.name ?? ""}” will be removed from vorlik, along with all of its threads,
        messages, and run history. Your files on disk are not touched. This cannot be undone.
      </ConfirmDialog>
    </>
  );
}
