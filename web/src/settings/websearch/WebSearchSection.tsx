import { useQuery } from "@tanstack/react-query";
import { Globe } from "lucide-react";
import { queries } from "../../api/queries";
import type { WebSearchConfigView } from "../../api/records";
import { BehaviorFields } from "./BehaviorFields";
import { BraveKeyField } from "./BraveKeyField";
import { EngineRows } from "./EngineRows";
import { TestSearch } from "./TestSearch";
import { useWebSearchUpdate } from "./useWebSearchUpdate";

function Placeholders() {
  return (
    <div aria-hidden className="flex flex-col gap-3">
      {Array.from({ length: 3 }, (_, i) => (
        <div key={i} className="h-10 animate-pulse rounded-lg border bg-muted/50" />
      ))}
    </div>
  );
}

function Settings({ config }: { config: WebSearchConfigView }) {
  const update = useWebSearchUpdate();
  return (
    <>
      <EngineRows config={config} update={update} />
      <BraveKeyField config={config} update={update} />
      <BehaviorFields config={config} update={update} />
    </>
  );
}

export function WebSearchSection() {
  const config = useQuery(queries.webSearchConfig());
  return (
    <div className="flex flex-col gap-6">
      <p className="flex items-start gap-2 rounded-lg border bg-muted/40 p-3 text-xs text-muted-foreground">
        <Globe className="mt-px size-3.5 shrink-0" />
        Search runs locally against the enabled engines — no account needed. The optional Brave API
        key is stored encrypted in the local database.
      </p>
      {/* A failed read leaves the placeholders in place. */}
      {config.data ? <Settings config={config.data} /> : <Placeholders />}
      <TestSearch />
    </div>
  );
}
