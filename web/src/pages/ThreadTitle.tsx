import { useState } from "react";

import { Tooltip } from "../ui/tooltip";

// The thread's title, renamed in place: Enter or leaving the field saves, Escape restores.
export function ThreadTitle({
  title,
  onRename,
}: {
  title: string;
  onRename: (title: string) => Promise<unknown>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const finish = () => {
    if (draft === null) return;
    const next = draft.trim();
    setDraft(null);
    if (next !== "" && next !== title) void onRename(next);
  };
  if (draft !== null)
    return (
      <input
        autoFocus
        aria-label="Thread title"
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onFocus={(e) => e.target.select()}
        onBlur={finish}
        onKeyDown={(e) => {
          if (e.key === "Enter") finish();
          else if (e.key === "Escape") setDraft(null);
        }}
        className="h-7 min-w-0 flex-1 rounded-md border border-input bg-transparent px-2 text-sm font-medium outline-none focus-visible:border-ring"
      />
    );
  return (
    <Tooltip content="Click to rename" side="bottom">
      <button
        type="button"
        onClick={() => setDraft(title)}
        className="min-w-0 truncate rounded-md px-1 text-left text-sm font-medium hover:bg-accent"
      >
        <h1 className="truncate" data-testid="thread-title">
          {title}
        </h1>
      </button>
    </Tooltip>
  );
}
