import { Check, PenTool } from "lucide-react";

import type { Artifact } from "../api/contract";
import { MenuContent, MenuItem, MenuLabel, MenuRoot, MenuTrigger } from "../ui/menu";
import { ArtifactKindIcon } from "./kindIcon";

// Hidden when there is nothing to attach.
export function AttachArtifactsMenu({
  candidates,
  attached,
  onToggle,
}: {
  candidates: readonly Artifact[];
  attached: ReadonlySet<string>;
  onToggle: (id: string) => void;
}) {
  if (candidates.length === 0) return null;
  const count = candidates.filter((a) => attached.has(a.id)).length;
  return (
    <MenuRoot>
      <MenuTrigger
        aria-label="Attach project artifacts"
        title="Attach project artifacts"
        className={`flex h-8 items-center gap-1 rounded-md px-2 text-xs [&_svg]:size-4 ${count > 0 ? "bg-intent-soft text-intent-ink" : "text-muted-foreground hover:bg-accent"}`}
      >
        <PenTool />
        {count > 0 ? <span data-testid="attached-count">{count}</span> : null}
      </MenuTrigger>
      <MenuContent>
        <div className="max-w-80">
          <MenuLabel>Attached artifacts are injected into this thread's runs.</MenuLabel>
          {candidates.map((a) => (
            <MenuItem
              key={a.id}
              role="menuitemcheckbox"
              aria-checked={attached.has(a.id)}
              onSelect={() => onToggle(a.id)}
            >
              <Check className={attached.has(a.id) ? "" : "invisible"} />
              <ArtifactKindIcon kind={a.kind} />
              <span className="truncate">{a.title}</span>
              <span className="ml-auto text-muted-foreground">{a.kind}</span>
            </MenuItem>
          ))}
        </div>
      </MenuContent>
    </MenuRoot>
  );
}
