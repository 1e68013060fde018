import { useCallback, useSyncExternalStore } from "react";

// What the window's views remember while it stays open (expanded folders, selections, reading
// modes): one value per key, forgotten on reload. A key never set reads as the caller's default.
const values = new Map<string, unknown>();
const listeners = new Map<string, Set<() => void>>();

export function readKeyed<T>(key: string, fallback: T): T {
  return values.has(key) ? (values.get(key) as T) : fallback;
}

// Setting the value a key already holds notifies nobody.
export function writeKeyed<T>(key: string, value: T): void {
  if (values.has(key) && Object.is(values.get(key), value)) return;
  values.set(key, value);
  for (const listener of [...(listeners.get(key) ?? [])]) listener();
}

export function subscribeKeyed(key: string, listener: () => void): () => void {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (set.size === 0) listeners.delete(key);
  };
}

// The key's value and its setter; `fallback` must be a kept reference when it is an object.
export function useKeyed<T>(key: string, fallback: T): [T, (value: T) => void] {
  const value = useSyncExternalStore(
    useCallback((listener: () => void) => subscribeKeyed(key, listener), [key]),
    () => readKeyed(key, fallback),
  );
  const set = useCallback((next: T) => writeKeyed(key, next), [key]);
  return [value, set];
}
