import { useEffect } from "react";

import { api } from "../api/client";
import { runningThreads, useRunningThreads, type RunningEntry } from "./runningThreads";

const isPlaceholder = (runId: string | null) =>
  runId === null || runId.startsWith("admitting:") || runId.startsWith("unknown:");

// Whether an entry's run ended unseen. A thread with no running run is cleared too when the
// entry's run has no row, so a lost row cannot hold a thread "running" for ever.
export async function entryEnded(entry: RunningEntry): Promise<boolean> {
  if (await api.isRunning(entry.threadId)) return false;
  const runs = await api.runs(entry.threadId);
  const own = runs.find((run) => run.id === entry.runId);
  if (own && !isPlaceholder(entry.runId)) return own.status !== "running";
  return !runs.some((run) => run.status === "running");
}

// One pass over the entries taken at its start; a pass begun on an older list changes nothing.
export async function watchdogPass(entries: ReadonlyMap<string, RunningEntry>) {
  await Promise.all(
    [...entries.values()].map(async (entry) => {
      const ended = await entryEnded(entry).catch(() => false);
      if (ended && runningThreads.get() === entries)
        runningThreads.remove(entry.threadId, entry.runId ?? undefined);
    }),
  );
}

export const watchdogIntervalMs = 3_000;

// Placed once by the layout host: a pass at once and then every few seconds while any entry is
// held. A component of its own draws nothing, so a run's start and end redraw no screen.
export function RunningWatchdog() {
  const entries = useRunningThreads();
  useEffect(() => {
    if (entries.size === 0) return;
    void watchdogPass(entries);
    const timer = setInterval(() => void watchdogPass(entries), watchdogIntervalMs);
    return () => clearInterval(timer);
  }, [entries]);
  return null;
}
