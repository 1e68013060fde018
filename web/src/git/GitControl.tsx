import { GitBranch } from "lucide-react";
import { forwardRef } from "react";

import type { GitState } from "../api/records";
import { Button } from "../ui/button";
import { Tooltip } from "../ui/tooltip";
import { useNarrow } from "../ui/useNarrow";
import { gitStateWord, gitTooltip } from "./gitStatus";

// The branch pill of the thread header. Compact, only the icon and the dirty dot remain.
export const GitControl = forwardRef<
  HTMLButtonElement,
  { status: GitState; blocked: boolean; compact: boolean; onOpen: () => void }
>(function GitControl({ status, blocked, compact, onOpen }, ref) {
  const narrow = useNarrow();
  return (
    <Tooltip content={gitTooltip(status, blocked)} side="bottom">
      {/* A disabled button takes no pointer events, so the wrapper keeps the tooltip reachable. */}
      <span className="inline-flex shrink-0" tabIndex={blocked ? 0 : undefined}>
        <Button
          ref={ref}
          variant="outline"
          size="sm"
          className="rounded-full"
          disabled={blocked}
          onClick={onOpen}
          data-testid="git-control"
          aria-label={`Git: ${status.branch ?? "detached"}`}
        >
          <GitBranch />
          {compact ? null : (
            <span className="max-w-40 truncate font-mono text-xs">
              {status.branch ?? "detached"}
            </span>
          )}
          {status.dirty ? (
            <span
              role="img"
              aria-label="Dirty worktree"
              className="size-2 rounded-full bg-warning"
            />
          ) : null}
          {compact || narrow ? null : (
            <span className="text-xs text-muted-foreground">{gitStateWord(status)}</span>
          )}
        </Button>
      </span>
    </Tooltip>
  );
});
