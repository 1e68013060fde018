import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, Loader2 } from "lucide-react";

import { queries } from "../api/queries";
import type { ChangeStatus, ThreadChange } from "../api/contract";
import type { WorkspaceLocation } from "../layout/viewStore";
import { useKeyed } from "../state/keyedStore";
import { Badge } from "../ui/badge";
import { Tooltip } from "../ui/tooltip";
import { changeFlags, changeGroups, type ChangeGroup } from "./changeDiff";
import { DiffView } from "./DiffView";
import { Split } from "./Split";

const statusBadges: Record<ChangeStatus, { mark: string; tip: string; className: string }> = {
  added: { mark: "+", tip: "Added", className: "bg-success/15 text-success" },
  deleted: { mark: "−", tip: "Deleted", className: "bg-destructive/15 text-destructive" },
  modified: { mark: "~", tip: "Modified", className: "bg-warning/15 text-warning" },
};

function StatusBadge({ status }: { status: ChangeStatus }) {
  const badge = statusBadges[status];
  return (
    <Tooltip content={badge.tip}>
      <span
        aria-label={badge.tip}
        className={`inline-flex size-5 shrink-0 items-center justify-center rounded-full font-mono text-xs font-semibold ${badge.className}`}
      >
        {badge.mark}
      </span>
    </Tooltip>
  );
}

function Flags({ change }: { change: ThreadChange }) {
  return changeFlags(change).map((flag) => (
    <Badge key={flag} className="text-[10px]">
      {flag}
    </Badge>
  ));
}

const runLabel = (group: ChangeGroup) => group.runId ?? "unknown";

function ChangeRow({ change }: { change: ThreadChange }) {
  const [open, setOpen] = useKeyed(`ws.changes.open:${change.id}`, false);
  return (
    <li className="border-t first:border-t-0">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 px-2 py-1.5 text-left text-xs hover:bg-accent"
      >
        <StatusBadge status={change.changeStatus} />
        <span className="min-w-0 flex-1 truncate font-mono" title={change.filePath}>
          {change.filePath}
        </span>
        <Flags change={change} />
      </button>
      {open ? <DiffView change={change} fill={false} /> : null}
    </li>
  );
}

// The side location: one section per run, each row opening its diff under it.
function ChangeList({ groups }: { groups: ChangeGroup[] }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
      {groups.map((group) => (
        <section
          key={runLabel(group)}
          className="rounded-lg border"
          aria-label={`Run ${runLabel(group)}`}
        >
          <h3 className="border-b px-2 py-1.5 text-xs font-medium">
            Run <span className="font-mono text-muted-foreground">{runLabel(group)}</span>
          </h3>
          <ul>
            {group.changes.map((change) => (
              <ChangeRow key={change.id} change={change} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

// The main location: the runs' files in a tree beside the selected change's diff.
function ChangeSplit({ threadId, groups }: { threadId: string; groups: ChangeGroup[] }) {
  const [chosen, choose] = useKeyed<string | null>(`ws.changes.selected:${threadId}`, null);
  const all = groups.flatMap((g) => g.changes);
  const selected = all.find((c) => c.id === chosen) ?? all[0];
  return (
    <Split vertical={false} first={26} min={[15, 30]}>
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        {groups.map((group) => (
          <section key={runLabel(group)} className="mb-2">
            <h3 className="px-1 py-1 text-xs font-medium">
              Run <span className="font-mono text-muted-foreground">{runLabel(group)}</span>
            </h3>
            {group.changes.map((change) => {
              const slash = change.filePath.lastIndexOf("/");
              return (
                <button
                  key={change.id}
                  type="button"
                  title={change.filePath}
                  aria-current={change === selected}
                  onClick={() => choose(change.id)}
                  className="flex w-full items-center gap-2 rounded-md px-1.5 py-1 text-left text-xs hover:bg-accent aria-[current=true]:bg-accent aria-[current=true]:font-semibold"
                >
                  <StatusBadge status={change.changeStatus} />
                  <span className="truncate">{change.filePath.slice(slash + 1)}</span>
                  <span className="truncate text-[10px] font-normal text-muted-foreground">
                    {slash >= 0 ? change.filePath.slice(0, slash) : ""}
                  </span>
                </button>
              );
            })}
          </section>
        ))}
      </div>
      {selected ? (
        <>
          <div className="flex shrink-0 items-center gap-2 border-b px-3 py-2 text-xs">
            <StatusBadge status={selected.changeStatus} />
            <span className="min-w-0 flex-1 truncate font-mono" title={selected.filePath}>
              {selected.filePath}
            </span>
            <Flags change={selected} />
          </div>
          <DiffView key={`${selected.id}:${selected.createdAt}`} change={selected} fill />
        </>
      ) : (
        <p className="p-4 text-sm text-muted-foreground">Select a change to see its diff.</p>
      )}
    </Split>
  );
}

// The files the thread's runs changed, read again every 30 s while shown.
export function ChangesTab({
  threadId,
  location,
}: {
  threadId: string;
  location: WorkspaceLocation;
}) {
  const changes = useQuery(queries.threadChanges(threadId, 30_000));
  if (changes.isPending)
    return (
      <p className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" />
        Loading changes…
      </p>
    );
  if (changes.isError)
    return (
      <p className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <AlertTriangle className="size-4" />
        Unable to load changes
      </p>
    );
  if (changes.data.length === 0)
    return <p className="p-4 text-sm text-muted-foreground">No changes in this thread yet</p>;
  const groups = changeGroups(changes.data);
  return location === "main" ? (
    <ChangeSplit threadId={threadId} groups={groups} />
  ) : (
    <ChangeList groups={groups} />
  );
}
