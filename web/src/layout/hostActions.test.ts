import { describe, expect, it, vi } from "vitest";

import type { Project, Thread } from "../api/records";
import type { RunningEntry } from "../runs/runningThreads";
import { resolveActiveProject } from "./activeProject";
import { hostActions, type HostActionDeps } from "./hostActions";

const thread = { id: "t1", projectId: "p1", title: "T" } as Thread;
const project = (id: string) => ({ id, name: id }) as Project;

function setup(running: RunningEntry[] = [], fail?: Error) {
  const calls: string[] = [];
  const call = (name: string) =>
    vi.fn(async (...args: unknown[]) => {
      calls.push(`${name} ${JSON.stringify(args)}`);
      if (fail) throw fail;
    });
  const deps: HostActionDeps = {
    change: {
      updateThread: call("updateThread"),
      deleteThread: call("deleteThread"),
      deleteProject: call("deleteProject"),
      createFolder: call("createFolder"),
      renameFolder: call("renameFolder"),
      deleteFolder: call("deleteFolder"),
    } as unknown as HostActionDeps["change"],
    running: () => new Map(running.map((e) => [e.threadId, e])),
    projects: () => [project("p1"), project("p2"), project("p3")],
    activeId: () => "p1",
    notify: vi.fn(),
    forgetSelection: vi.fn(),
    dropOutbox: vi.fn(),
    setActiveProject: vi.fn(),
  };
  return { deps, calls, actions: hostActions(deps) };
}

const live = { threadId: "t1", projectId: "p1", runId: "r1" };

describe("sidebar actions while a run is live", () => {
  it.each([
    [
      "archiving",
      (a: ReturnType<typeof hostActions>) => a.setThreadArchived(thread, true),
      "Stop the active run before archiving this thread.",
    ],
    [
      "deleting",
      (a: ReturnType<typeof hostActions>) => a.deleteThread(thread),
      "Stop the active run before deleting this thread.",
    ],
    [
      "removing the project",
      (a: ReturnType<typeof hostActions>) => a.removeProject(project("p1")),
      "Stop active runs in this repository before removing it.",
    ],
  ])("%s is refused locally with a toast", async (_, act, message) => {
    const { deps, calls, actions } = setup([live]);
    await act(actions);
    expect(deps.notify).toHaveBeenCalledWith(message);
    expect(calls).toEqual([]);
  });

  it("another project's run does not block removing this one", async () => {
    const { calls, actions } = setup([{ ...live, projectId: "p2" }]);
    await actions.removeProject(project("p1"));
    expect(calls).toEqual(['deleteProject ["p1"]']);
  });
});

describe("sidebar actions", () => {
  it("archiving clears the selection; a failure becomes a toast and keeps it", async () => {
    const ok = setup();
    await ok.actions.setThreadArchived(thread, true);
    expect(ok.calls).toEqual(['updateThread ["p1",{"id":"t1","archived":true}]']);
    expect(ok.deps.forgetSelection).toHaveBeenCalledWith("p1", "t1");

    const failed = setup([], new Error("Thread not found"));
    await failed.actions.setThreadArchived(thread, true);
    expect(failed.deps.notify).toHaveBeenCalledWith("Thread not found");
    expect(failed.deps.forgetSelection).not.toHaveBeenCalled();
  });

  it("deleting a thread drops its first message and its selection", async () => {
    const { deps, actions } = setup();
    await actions.deleteThread(thread);
    expect(deps.dropOutbox).toHaveBeenCalledWith("t1");
    expect(deps.forgetSelection).toHaveBeenCalledWith("p1", "t1");
  });

  it("removing the active project makes the first remaining one active", async () => {
    const { deps, actions } = setup();
    await actions.removeProject(project("p1"));
    expect(deps.setActiveProject).toHaveBeenCalledWith("p2");
    const other = setup();
    await other.actions.removeProject(project("p3"));
    expect(other.deps.setActiveProject).not.toHaveBeenCalled();
  });

  it("a failed delete leaves the dialog to report it", async () => {
    const { deps, actions } = setup(
      [],
      new Error("Stop the active agent before deleting this thread"),
    );
    await expect(actions.deleteThread(thread)).rejects.toThrow("Stop the active agent");
    expect(deps.forgetSelection).not.toHaveBeenCalled();
  });
});

describe("the active project", () => {
  it("is the stored one, else the first, else none", () => {
    const list = [project("a"), project("b")];
    expect(resolveActiveProject("b", list)?.id).toBe("b");
    expect(resolveActiveProject("removed", list)?.id).toBe("a");
    expect(resolveActiveProject(null, [])).toBeNull();
  });
});
