// The thread last chosen and when, kept until its view goes or another thread is chosen: a
// thread left before its view mounted keeps no mark for a later showing.
let chosen: { threadId: string; at: number } | null = null;

// The user chose a thread, whose reads start now rather than after its view's first drawing.
export function markChosen(threadId: string) {
  chosen = { threadId, at: Date.now() };
}

// Its view has gone: a later mount not preceded by a choice reads afresh.
export function forgetChosen(threadId: string) {
  if (chosen?.threadId === threadId) chosen = null;
}

// A thread's view re-reads its messages and runs when it mounts, unless the reads that the choice
// of the thread started have already answered: those are the mount's reads, begun early. A read
// still on its way is joined rather than repeated.
export const readOnMount =
  (threadId: string | null | undefined) =>
  (query: { state: { dataUpdatedAt: number } }): boolean | "always" =>
    chosen !== null && chosen.threadId === threadId && query.state.dataUpdatedAt >= chosen.at
      ? false
      : "always";
