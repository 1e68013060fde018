import { X } from "lucide-react";

import type { Artifact } from "../api/contract";
import { ArtifactKindIcon } from "./kindIcon";

export function ArtifactChips({
  artifacts,
  onRemove,
}: {
  artifacts: readonly Artifact[];
  onRemove: (id: string) => void;
}) {
  if (artifacts.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-1 px-3 pt-2" data-testid="artifact-chips">
      {artifacts.map((a) => (
        <li
          key={a.id}
          className="flex items-center gap-1 rounded-md border border-[var(--kpw-intent-border)] bg-intent-soft px-1.5 py-0.5 text-xs"
        >
          <ArtifactKindIcon kind={a.kind} className="size-3" />
          {a.title}
          <button type="button" aria-label={`Remove ${a.title}`} onClick={() => onRemove(a.id)}>
            <X className="size-3" />
          </button>
        </li>
      ))}
    </ul>
  );
}
