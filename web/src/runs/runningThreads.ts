import { useSyncExternalStore } from "react";

// Threads believed to have an active run, for the whole window. The run view fills it;
// screens read it to refuse locally what the native side would refuse while a run is live.
export interface RunningEntry {
  threadId: string;
  projectId: string;
  runId: string | null;
}

let entries: ReadonlyMap<string, RunningEntry> = new Map();
const listeners = new Set<() => void>();

function publish(next: Map<string, RunningEntry>) {
  entries = next;
  for (const listener of listeners) listener();
}

export const runningThreads = {
  get: () => entries,
  set(entry: RunningEntry) {
    publish(new Map(entries).set(entry.threadId, entry));
  },
  remove(threadId: string) {
    if (!entries.has(threadId)) return;
    const next = new Map(entries);
    next.delete(threadId);
    publish(next);
  },
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};

export function useRunningThreads(): ReadonlyMap<string, RunningEntry> {
  return useSyncExternalStore(runningThreads.subscribe, runningThreads.get);
}

export const projectIsRunning = (running: ReadonlyMap<string, RunningEntry>, projectId: string) =>
  [...running.values()].some((entry) => entry.projectId === projectId);
