import { errorText, type changes } from "../api/changes";
import type { Folder, Project, Thread } from "../api/records";
import { projectIsRunning, type RunningEntry } from "../runs/runningThreads";

export interface HostActionDeps {
  change: Pick<
    ReturnType<typeof changes>,
    | "updateThread"
    | "deleteThread"
    | "deleteProject"
    | "createFolder"
    | "renameFolder"
    | "deleteFolder"
  >;
  // Read when an action runs, so the actions can be made once.
  running: () => ReadonlyMap<string, RunningEntry>;
  projects: () => readonly Project[];
  activeId: () => string | null;
  notify: (message: string) => void;
  forgetSelection: (projectId: string, threadId?: string) => void;
  dropOutbox: (threadId: string) => void;
  setActiveProject: (projectId: string | null) => void;
}

// The sidebar's changes as the layout host performs them. Actions the native side would refuse
// while a run is live are refused here first, with a toast.
export function hostActions(d: HostActionDeps) {
  const refuse = async (message: string) => d.notify(message);
  return {
    renameThread: (thread: Thread, title: string) =>
      d.change.updateThread(thread.projectId, { id: thread.id, title }),
    moveThread: (thread: Thread, folderId: string | null) =>
      d.change
        .updateThread(thread.projectId, { id: thread.id, folderId })
        .catch((error) => d.notify(errorText(error, "Could not move the thread"))),
    setThreadArchived: async (thread: Thread, archived: boolean) => {
      if (d.running().has(thread.id))
        return refuse("Stop the active run before archiving this thread.");
      try {
        await d.change.updateThread(thread.projectId, { id: thread.id, archived });
        if (archived) d.forgetSelection(thread.projectId, thread.id);
      } catch (error) {
        d.notify(errorText(error, "Could not archive the thread"));
      }
    },
    deleteThread: async (thread: Thread) => {
      if (d.running().has(thread.id))
        return refuse("Stop the active run before deleting this thread.");
      await d.change.deleteThread(thread.projectId, thread.id);
      d.dropOutbox(thread.id);
      d.forgetSelection(thread.projectId, thread.id);
    },
    removeProject: async (project: Project) => {
      if (projectIsRunning(d.running(), project.id)) {
        return refuse("Stop active runs in this repository before removing it.");
      }
      await d.change.deleteProject(project.id);
      d.forgetSelection(project.id);
      if (project.id === d.activeId()) {
        d.setActiveProject(d.projects().find((p) => p.id !== project.id)?.id ?? null);
      }
    },
    createFolder: (name: string) => d.change.createFolder(d.activeId() ?? "", { name }),
    renameFolder: (folder: Folder, name: string) =>
      d.change.renameFolder(folder.projectId, { id: folder.id, name }),
    deleteFolder: (folder: Folder) => d.change.deleteFolder(folder.projectId, folder.id),
  };
}
