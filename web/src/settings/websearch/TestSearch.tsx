import { useState } from "react";
import { toast } from "sonner";

import { api } from "../../api/client";
import { errorText } from "../../api/changes";
import type { SearchOutcome } from "../../api/records";
import { Badge } from "../../ui/badge";
import { Button } from "../../ui/button";
import { Input } from "../../ui/field";
import { engineLabel } from "./engines";

function Outcome({ outcome }: { outcome: SearchOutcome }) {
  return (
    <div className="flex flex-col gap-3">
      <p className="text-xs text-muted-foreground">
        {outcome.hits.length} results from {outcome.enginesQueried.map(engineLabel).join(", ")}
      </p>
      {outcome.engineErrors.length > 0 ? (
        <p className="text-xs text-warning">
          {outcome.engineErrors
            .map((error) => `${engineLabel(error.engine)}: ${error.message}`)
            .join(" · ")}
        </p>
      ) : null}
      <ol className="flex flex-col gap-3">
        {outcome.hits.map((hit) => (
          <li key={hit.url} className="flex flex-col gap-0.5">
            <div className="flex flex-wrap items-center gap-1.5">
              <span className="text-sm font-medium">{hit.title}</span>
              {hit.engines.map((engine) => (
                <Badge key={engine}>{engineLabel(engine)}</Badge>
              ))}
            </div>
            <span className="font-mono text-xs break-all text-muted-foreground">{hit.url}</span>
            {hit.snippet ? <p className="line-clamp-2 text-xs">{hit.snippet}</p> : null}
          </li>
        ))}
      </ol>
    </div>
  );
}

export function TestSearch() {
  const [query, setQuery] = useState("");
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<SearchOutcome | null>(null);
  const search = async () => {
    if (running || query.trim() === "") return;
    setRunning(true);
    try {
      setOutcome(await api.webSearchQuery(query));
    } catch (failure) {
      toast.error(errorText(failure, "The search failed"));
    } finally {
      setRunning(false);
    }
  };
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm font-medium">Test search</h2>
      <div className="flex items-center gap-2">
        <Input
          aria-label="Test search query"
          value={query}
          placeholder="Try a query against the enabled engines"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void search();
          }}
        />
        <Button variant="outline" disabled={running} onClick={() => void search()}>
          {running ? "Searching…" : "Search"}
        </Button>
      </div>
      {outcome ? <Outcome outcome={outcome} /> : null}
    </section>
  );
}
