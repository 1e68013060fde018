import { Check, Zap } from "lucide-react";
import { useState, type KeyboardEvent } from "react";

import type { ProviderKind } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { MenuContent, MenuItem, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/menu";
import { modelGroups } from "./modelGroups";
import { modelLabel } from "../models/modelLabel";
import { ProviderDot } from "./ProviderBadge";
import { providerInfo } from "./providers";

function Entry({
  entry,
  current,
  onChoose,
}: {
  entry: ModelCatalogEntry;
  current: boolean;
  onChoose: () => void;
}) {
  return (
    <MenuItem onSelect={onChoose} title={entry.id}>
      <Check className={current ? "" : "invisible"} />
      <ProviderDot provider={entry.provider} />
      {modelLabel(entry.id)}
      {entry.fast ? <Zap className="text-amber-500" /> : null}
      {entry.hidden ? (
        <span className="ml-auto rounded border px-1 text-[10px]">hidden</span>
      ) : null}
    </MenuItem>
  );
}

const itemsOf = (element: HTMLElement) =>
  Array.from(
    element
      .closest('[role="menu"]')
      ?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([data-disabled])') ?? [],
  );

// The search box keeps the letters it is typed; ArrowDown walks on into the items and Enter
// takes the first of them, as the menu's own keys would do from an item.
function searchKeys(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key === "Escape") return;
  event.stopPropagation();
  const first = itemsOf(event.currentTarget)[0];
  if (!first || (event.key !== "ArrowDown" && event.key !== "Enter")) return;
  event.preventDefault();
  if (event.key === "Enter") first.click();
  else first.focus();
}

// ArrowUp from the first item returns to the search box.
function backToSearch(event: KeyboardEvent<HTMLDivElement>) {
  const target = event.target as HTMLElement;
  if (event.key !== "ArrowUp" || itemsOf(target)[0] !== target) return;
  event.preventDefault();
  event.stopPropagation();
  target.closest('[role="menu"]')?.querySelector("input")?.focus();
}

export function ModelPicker({
  value,
  provider,
  catalog,
  onChoose,
  onOpenSettings,
  compact = false,
}: {
  value: string;
  provider: ProviderKind;
  catalog: readonly ModelCatalogEntry[];
  onChoose: (model: string, provider: ProviderKind) => void;
  onOpenSettings?: () => void;
  compact?: boolean;
}) {
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState(false);
  const groups = modelGroups(catalog, search);
  const choose = (model: string, kind: ProviderKind) => {
    setOpen(false);
    setSearch("");
    onChoose(model, kind);
  };
  const info = providerInfo[provider];
  return (
    <MenuRoot open={open} onOpenChange={setOpen}>
      <MenuTrigger
        className="flex items-center gap-1.5 rounded-md px-2 py-1 text-xs hover:bg-accent"
        title={`${info.label} · ${value || "Select model"}`}
        aria-label="Model"
      >
        <ProviderDot provider={provider} />
        {compact ? null : <span>{info.short}</span>}
        <span>{value ? modelLabel(value) : "Select model"}</span>
      </MenuTrigger>
      <MenuContent>
        <div className="w-[25rem] max-w-[90vw]">
          <input
            autoFocus
            value={search}
            placeholder="Search or type a model id…"
            className="mb-1 w-full rounded-sm border bg-transparent px-2 py-1 text-xs outline-none"
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={searchKeys}
          />
          <div className="max-h-80 overflow-y-auto" onKeyDown={backToSearch}>
            {groups.providers.length === 0 && groups.more.length === 0 ? (
              <p className="px-2 py-1.5 text-xs text-muted-foreground">
                No providers connected yet —{" "}
                {onOpenSettings ? (
                  <button type="button" className="underline" onClick={onOpenSettings}>
                    set one up in Settings → Providers.
                  </button>
                ) : (
                  "set one up in Settings → Providers."
                )}
              </p>
            ) : null}
            {groups.providers.map((g) => (
              <div key={g.provider} role="group">
                <MenuLabel>
                  <span className="flex items-center gap-1.5">
                    <ProviderDot provider={g.provider} />
                    {providerInfo[g.provider].label}
                  </span>
                </MenuLabel>
                {g.entries.map((e) => (
                  <Entry
                    key={e.id}
                    entry={e}
                    current={e.provider === provider && e.id === value}
                    onChoose={() => choose(e.id, e.provider)}
                  />
                ))}
              </div>
            ))}
            {groups.more.length > 0 ? (
              <>
                <MenuSeparator />
                <MenuLabel>More</MenuLabel>
                {groups.more.map((e) => (
                  <Entry
                    key={`${e.provider}:${e.id}`}
                    entry={e}
                    current={e.provider === provider && e.id === value}
                    onChoose={() => choose(e.id, e.provider)}
                  />
                ))}
              </>
            ) : null}
            {groups.typedFor.length > 0 ? (
              <>
                <MenuSeparator />
                <MenuLabel>Use typed model</MenuLabel>
                {groups.typedFor.map((p) => (
                  <MenuItem key={p} onSelect={() => choose(search.trim(), p)}>
                    Use “{search.trim()}” with {providerInfo[p].short}
                  </MenuItem>
                ))}
              </>
            ) : null}
          </div>
        </div>
      </MenuContent>
    </MenuRoot>
  );
}
