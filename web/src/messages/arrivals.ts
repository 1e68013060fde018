// Which rows arrived after the conversation first became ready: those rise into place once,
// while what the first load showed appears at once.
export function createArrivals() {
  // The first ready drawing's keys are kept as they came and looked up only when the rows next
  // change: a long thread's opening has enough to do.
  let first: readonly string[] | null = null;
  let known: Set<string> | null = null;
  const rising = new Set<string>();
  return {
    // Called with every drawing's row keys, an array not changed afterwards; before `ready`
    // nothing counts as arrived.
    see(keys: readonly string[], ready: boolean) {
      if (!ready) return;
      if (known === null && first === null) {
        first = keys;
        return;
      }
      known ??= new Set(first);
      first = null;
      for (const key of keys) {
        if (known.has(key)) continue;
        known.add(key);
        rising.add(key);
      }
    },
    rises: (key: string) => rising.has(key),
    // A row that rose stays still when the list draws it again after scrolling.
    settled: (key: string) => void rising.delete(key),
  };
}
