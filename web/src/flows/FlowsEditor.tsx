import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus } from "lucide-react";
import { useMemo, useState } from "react";

import { changes } from "../api/changes";
import type { Flow } from "../api/contract";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import { MainHeader } from "../pages/MainHeader";
import { flowProviders } from "../runSettings/flows";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import { ScreenColumn } from "../sidebar/ScreenColumn";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { ReadError } from "../ui/ReadError";
import { useEscapeGoesBack } from "../ui/useEscapeGoesBack";
import { FlowEditor } from "./FlowEditor";

function FlowEntry({
  flow,
  current,
  onSelect,
}: {
  flow: Flow;
  current: boolean;
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      aria-current={current ? "true" : undefined}
      onClick={onSelect}
      className={`flex flex-col items-start gap-1 rounded-md px-2 py-1.5 text-left hover:bg-sidebar-accent ${current ? "bg-sidebar-accent" : ""}`}
    >
      <span className="flex items-center gap-1.5 text-sm font-medium">
        {flow.name}
        {flow.isBuiltin ? <Badge>built-in</Badge> : null}
      </span>
      {flow.description ? (
        <span className="line-clamp-1 text-xs text-muted-foreground">{flow.description}</span>
      ) : null}
      <span className="flex flex-wrap gap-1">
        {flowProviders(flow).map((provider) => (
          <ProviderBadge key={provider} provider={provider} />
        ))}
      </span>
    </button>
  );
}

// Replaces the sidebar and the centre until the user goes back; what is being edited stays
// until then.
export function FlowsEditor({
  sidebarWidth,
  onBack,
  onResize,
}: {
  sidebarWidth: number;
  onBack: () => void;
  onResize: (width: number) => void;
}) {
  useEscapeGoesBack(onBack);
  const cache = useQueryClient();
  const change = useMemo(() => changes(cache), [cache]);
  const flows = useQuery(queries.flows());
  const list = flows.data ?? [];
  // None until the user picks: then the first flow, or a new one.
  const [picked, setPicked] = useState<string | null>(null);
  const selected = picked ?? (flows.isSuccess ? (list[0]?.id ?? "new") : null);
  const selectFirst = () => setPicked(cache.getQueryData<Flow[]>(keys.flows())?.[0]?.id ?? "new");

  return (
    <div className="flex h-screen overflow-hidden">
      <ScreenColumn label="Flows" width={sidebarWidth} onBack={onBack} onResize={onResize}>
        <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-2 pt-2 pb-4">
          <Button variant="outline" size="sm" onClick={() => setPicked("new")}>
            <Plus /> New flow
          </Button>
          {flows.isError ? (
            <ReadError
              what="Could not load the flows."
              error={flows.error}
              onRetry={() => void flows.refetch()}
            />
          ) : null}
          {list.map((flow) => (
            <FlowEntry
              key={flow.id}
              flow={flow}
              current={flow.id === selected}
              onSelect={() => setPicked(flow.id)}
            />
          ))}
        </div>
      </ScreenColumn>
      <div className="flex min-w-0 flex-1 flex-col">
        <MainHeader />
        <main className="min-h-0 flex-1 overflow-y-auto">
          <div className="mx-auto flex w-full max-w-[52rem] flex-col gap-6 px-6 py-8">
            <div className="flex flex-col gap-1">
              <h1 className="kpw-display text-xl font-semibold">Flows</h1>
              <p className="text-sm text-muted-foreground">
                Each step picks its own provider, model and reasoning effort — mix them freely.
              </p>
            </div>
            {selected === null ? null : (
              <FlowEditor
                key={selected}
                flow={list.find((f) => f.id === selected)}
                change={change}
                onCreated={(flow) => setPicked(flow.id)}
                onDeleted={selectFirst}
              />
            )}
          </div>
        </main>
      </div>
    </div>
  );
}
