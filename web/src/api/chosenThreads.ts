// When each thread was chosen, kept until its view goes.
const chosenAt = new Map<string, number>();

// The user chose a thread, whose reads start now rather than after its view's first drawing.
export function markChosen(threadId: string) {
  chosenAt.set(threadId, Date.now());
}

// Its view has gone: a later mount not preceded by a choice reads afresh.
export function forgetChosen(threadId: string) {
  chosenAt.delete(threadId);
}

// A thread's view re-reads its messages and runs when it mounts, unless the reads that the choice
// of the thread started have already answered: those are the mount's reads, begun early. A read
// still on its way is joined rather than repeated.
export const readOnMount =
  (threadId: string | null | undefined) =>
  (query: { state: { dataUpdatedAt: number } }): boolean | "always" => {
    const chosen = threadId ? chosenAt.get(threadId) : undefined;
    return chosen !== undefined && query.state.dataUpdatedAt >= chosen ? false : "always";
  };
