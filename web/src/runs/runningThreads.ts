import { createStore, useStore } from "../state/store";

// Threads believed to have an active run, for the whole window. The run view fills it;
// screens read it to refuse locally what the native side would refuse while a run is live.
export interface RunningEntry {
  threadId: string;
  projectId: string;
  runId: string | null;
}

type Entries = ReadonlyMap<string, RunningEntry>;
const store = createStore<{ entries: Entries }>({ entries: new Map() });

export const runningThreads = {
  get: (): Entries => store.get().entries,
  set(entry: RunningEntry) {
    store.set(({ entries }) => ({ entries: new Map(entries).set(entry.threadId, entry) }));
  },
  // With a run id, only an entry of that run goes.
  remove(threadId: string, runId?: string) {
    store.set(({ entries }) => {
      const entry = entries.get(threadId);
      if (!entry || (runId !== undefined && entry.runId !== runId)) return {};
      const next = new Map(entries);
      next.delete(threadId);
      return { entries: next };
    });
  },
  subscribe: store.subscribe,
};

export const projectIsRunning = (running: Entries, projectId: string) =>
  [...running.values()].some((entry) => entry.projectId === projectId);

export function useRunningThreads(): Entries {
  return useStore(store, (s) => s.entries);
}

// Narrow reads, so a row re-renders only when its own answer changes.
export const useThreadRunning = (threadId: string) =>
  useStore(store, (s) => s.entries.has(threadId));
export const useProjectRunning = (projectId: string | null) =>
  useStore(store, (s) => projectId !== null && projectIsRunning(s.entries, projectId));
export const useAnyRunning = () => useStore(store, (s) => s.entries.size > 0);
