// Which rows arrived after the conversation first became ready: those rise into place once,
// while what the first load showed appears at once.
export function createArrivals() {
  let known: Set<string> | null = null;
  const rising = new Set<string>();
  return {
    // Called with every drawing's row keys; before `ready` nothing counts as arrived.
    see(keys: readonly string[], ready: boolean) {
      if (!ready) return;
      if (known === null) {
        known = new Set(keys);
        return;
      }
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
