// What the native window tells the page of (a resize, a preview frame's load), to whoever listens.
type Listener = (detail: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

export function onWindowEvent(event: string, listener: Listener): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(listener);
  return () => void set.delete(listener);
}

export function emitWindowEvent(event: string, detail?: unknown): void {
  for (const listener of [...(listeners.get(event) ?? [])]) listener(detail);
}
