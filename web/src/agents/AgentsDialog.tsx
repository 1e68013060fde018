import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Bot, Plus } from "lucide-react";
import { useMemo, useState } from "react";

import { changes } from "../api/changes";
import type { Agent } from "../api/contract";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import { roleName } from "../runSettings/roles";
import { Dialog } from "../ui/dialog";
import { Button } from "../ui/button";
import { ReadError } from "../ui/ReadError";
import { AgentEditor } from "./AgentEditor";

// Saved agent templates: the list on the left, the selected one's form on the right. The
// selection lives only while the dialog is open.
export function AgentsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title="Agents"
      icon={<Bot />}
      description="Configure the agents your flows can orchestrate. Every agent has full access to the repository."
      className="max-w-4xl"
    >
      <AgentsBody />
    </Dialog>
  );
}

function AgentsBody() {
  const cache = useQueryClient();
  const change = useMemo(() => changes(cache), [cache]);
  const agents = useQuery(queries.agents());
  const list = agents.data ?? [];
  // None until the user picks: then the first agent, or a new one.
  const [picked, setPicked] = useState<string | null>(null);
  const selected = picked ?? (agents.isSuccess ? (list[0]?.id ?? "new") : null);
  const agent = list.find((a) => a.id === selected);
  const selectFirst = () => setPicked(cache.getQueryData<Agent[]>(keys.agents())?.[0]?.id ?? "new");

  return (
    <div className="flex h-[32rem] max-h-[65vh] min-h-0 gap-4">
      <div className="flex w-56 shrink-0 flex-col gap-1 overflow-y-auto border-r pr-3">
        <Button variant="outline" size="sm" onClick={() => setPicked("new")}>
          <Plus /> New agent
        </Button>
        {agents.isError ? (
          <ReadError
            what="Could not load the agents."
            error={agents.error}
            onRetry={() => void agents.refetch()}
          />
        ) : null}
        {agents.isSuccess && list.length === 0 ? (
          <p className="px-2 py-1.5 text-xs text-muted-foreground">No agents yet.</p>
        ) : null}
        {list.map((a) => (
          <button
            key={a.id}
            type="button"
            aria-current={a.id === selected ? "true" : undefined}
            onClick={() => setPicked(a.id)}
            className={`flex flex-col items-start gap-1 rounded-md px-2 py-1.5 text-left hover:bg-accent ${a.id === selected ? "bg-accent" : ""}`}
          >
            <span className="text-sm font-medium">{a.name}</span>
            <span className="flex flex-wrap items-center gap-1.5">
              <ProviderBadge provider={a.provider} />
              {a.role ? (
                <span className="text-[11px] text-muted-foreground">{roleName(a.role)}</span>
              ) : null}
            </span>
          </button>
        ))}
      </div>
      {selected === null ? null : (
        <AgentEditor
          key={selected}
          agent={agent}
          change={change}
          onCreated={(created) => setPicked(created.id)}
          onDeleted={selectFirst}
        />
      )}
    </div>
  );
}
