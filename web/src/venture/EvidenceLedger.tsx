import { useQuery } from "@tanstack/react-query";
import { useState } from "react";

import type { Evidence } from "../api/contract";
import { queries } from "../api/queries";
import { Badge } from "../ui/badge";
import { Tooltip } from "../ui/tooltip";
import { Choice } from "./Choice";
import { Glossed } from "./Glossed";
import { confidences, sourceLabel, sourceTarget, type SourceTarget } from "./vocabulary";

const allSources = "all";

function Source({
  text,
  target,
  onOpenDocument,
  onOpenArtifact,
}: {
  text: string;
  target: SourceTarget | null;
  onOpenDocument: (id: string) => void;
  onOpenArtifact: (slug: string) => void;
}) {
  const link = "text-link hover:underline text-left";
  if (target?.kind === "document")
    return (
      <button type="button" className={link} onClick={() => onOpenDocument(target.id)}>
        {text}
      </button>
    );
  if (target?.kind === "artifact")
    return (
      <button type="button" className={link} onClick={() => onOpenArtifact(target.slug)}>
        {text}
      </button>
    );
  if (target?.kind === "web")
    return (
      <a className={link} href={target.url} target="_blank" rel="noopener noreferrer">
        {text}
      </a>
    );
  return <span>{text}</span>;
}

// What the venture has learned, filtered by where it came from and how sure it is.
export function EvidenceLedger({
  projectId,
  onOpenDocument,
  onOpenArtifact,
}: {
  projectId: string;
  onOpenDocument: (id: string) => void;
  onOpenArtifact: (slug: string) => void;
}) {
  const evidence = useQuery(queries.evidence(projectId));
  const documents = useQuery(queries.ventureDocuments(projectId)).data ?? [];
  const artifacts = useQuery(queries.artifacts(projectId)).data ?? [];
  const [source, setSource] = useState(allSources);
  const [confidence, setConfidence] = useState(allSources);
  const items = evidence.data ?? [];
  const passes = (e: Evidence) =>
    (source === allSources || e.sourceType === source) &&
    (confidence === allSources || e.confidence === confidence);
  const shown = items.filter(passes);
  const seenTypes = [...new Set(items.map((e) => e.sourceType))];

  return (
    <section className="flex flex-col gap-2" aria-label="What we've learned">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="flex items-center gap-2 text-sm font-semibold">
          What we've learned <Badge data-testid="evidence-count">{shown.length}</Badge>
        </h3>
        <span className="flex-1" />
        <Choice
          label="Source"
          value={source}
          onChange={setSource}
          options={[
            { value: allSources, label: "All sources" },
            ...seenTypes.map((t) => ({ value: t, label: sourceLabel(t) })),
          ]}
        />
        <Choice
          label="Confidence"
          value={confidence}
          onChange={setConfidence}
          options={[
            { value: allSources, label: "All confidence" },
            ...confidences.map((c) => ({ value: c.value, label: c.label })),
          ]}
        />
      </div>
      <p className="text-xs text-muted-foreground">
        <Glossed text="Evidence ledger" />
      </p>
      {evidence.isError ? (
        <p className="text-sm text-muted-foreground">Unable to load evidence.</p>
      ) : evidence.isSuccess && items.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          Nothing learned yet. Evidence appears here automatically when your co-founder researches
          or you import interview notes in Documents.
        </p>
      ) : evidence.isSuccess && shown.length === 0 ? (
        <p className="text-sm text-muted-foreground">No evidence matches these filters.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {shown.map((e) => {
            const level = confidences.find((c) => c.value === e.confidence);
            return (
              <li
                key={e.id}
                className="flex flex-col gap-1.5 rounded-lg border bg-card p-2.5 text-sm"
                data-testid="evidence-item"
              >
                <p>{e.claim}</p>
                <div className="flex flex-wrap items-center gap-1.5 text-xs">
                  <Tooltip content={level?.tip}>
                    <span
                      tabIndex={0}
                      className={`rounded-md px-1.5 font-medium ${level?.tone ?? ""}`}
                    >
                      {level?.label ?? e.confidence}
                    </span>
                  </Tooltip>
                  <Badge tone="outline">{sourceLabel(e.sourceType)}</Badge>
                  <Source
                    text={e.source}
                    target={sourceTarget(e.source, documents, artifacts)}
                    onOpenDocument={onOpenDocument}
                    onOpenArtifact={onOpenArtifact}
                  />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
