import { useEffect } from "react";

import type { Artifact } from "../api/contract";
import { readPref, writePref } from "../prefs/storage";
import { createStore, useStore } from "../state/store";

type Seen = Readonly<Record<string, string>>;
const isSeen = (value: unknown): value is Seen =>
  typeof value === "object" &&
  value !== null &&
  !Array.isArray(value) &&
  Object.values(value).every((v) => typeof v === "string");

// Project id to the newest artifact time already seen, shared by the tab and its trigger.
const seen = createStore<{ map: Seen }>({ map: readPref("kpw.designs.seen", {}, isSeen) });

// The newest time of a list that is newest first.
const newestOf = (shown: readonly Artifact[] | undefined) => shown?.[0]?.updatedAt ?? "";

export function useUnseenArtifacts(projectId: string, shown: readonly Artifact[] | undefined) {
  const stored = useStore(seen, (s) => s.map[projectId] ?? "");
  return newestOf(shown) > stored;
}

// While the tab shows, what it shows counts as seen.
export function useSeenArtifacts(projectId: string, shown: readonly Artifact[] | undefined) {
  const newest = newestOf(shown);
  useEffect(() => {
    const { map } = seen.get();
    if (newest <= (map[projectId] ?? "")) return;
    const next = { ...map, [projectId]: newest };
    seen.set({ map: next });
    writePref("kpw.designs.seen", next);
  }, [projectId, newest]);
}
