import { useQuery } from "@tanstack/react-query";
import {
  AlertTriangle,
  ArrowLeft,
  FileText,
  PenTool,
  Terminal,
  Link as LinkIcon,
} from "lucide-react";
import { useState } from "react";

import { queries } from "../api/queries";
import type { Artifact } from "../api/contract";
import { Markdown } from "../messages/Markdown";
import { relativeTime } from "../sidebar/relativeTime";
import { Button } from "../ui/button";
import { artifactFileName, displayKind, gallery, visibleArtifacts } from "./artifactGallery";

const cardIcon = (kind: string) =>
  kind === "prompt"
    ? Terminal
    : kind === "link"
      ? LinkIcon
      : kind === "prototype"
        ? PenTool
        : FileText;

function ArtifactViewer({
  projectId,
  artifact,
  onBack,
}: {
  projectId: string;
  artifact: Artifact;
  onBack: () => void;
}) {
  const content = useQuery(queries.artifactContent(projectId, artifact.kind, artifact.slug));
  const word = displayKind(artifact);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-2 border-b px-3 py-2 text-xs">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft />
          All artifacts
        </Button>
        <span className="truncate rounded-md bg-muted px-2 py-0.5">
          {word.charAt(0).toUpperCase() + word.slice(1)} / {artifactFileName(artifact)}
        </span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
        {content.isPending ? (
          <p className="text-sm text-muted-foreground">Loading…</p>
        ) : content.data ? (
          <div className="kpw-doc mx-auto max-w-prose">
            <Markdown text={content.data.content} />
          </div>
        ) : null}
      </div>
    </div>
  );
}

// The durable outputs the project's runs saved, grouped by what they are.
export function ArtifactsTab({
  projectId,
  folderId,
}: {
  projectId: string;
  folderId: string | null;
}) {
  const artifacts = useQuery(queries.artifacts(projectId));
  const threads = useQuery(queries.threads(projectId, true, false));
  const [open, setOpen] = useState<Artifact | null>(null);
  if (artifacts.isError || threads.isError)
    return (
      <p className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <AlertTriangle className="size-4" />
        Unable to load artifacts
      </p>
    );
  if (!artifacts.data || !threads.data) return null;
  const shown = visibleArtifacts(artifacts.data, threads.data, folderId);
  const current = open && shown.find((a) => a.id === open.id);
  if (current)
    return <ArtifactViewer projectId={projectId} artifact={current} onBack={() => setOpen(null)} />;
  if (shown.length === 0)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center text-sm">
        <PenTool className="size-5 text-muted-foreground" />
        <p className="font-medium">No artifacts yet</p>
        <p className="max-w-xs text-muted-foreground">
          Chat and Product Design can save files of any format alongside reusable prompts,
          documents, links, images, specs, and prototypes here.
        </p>
      </div>
    );
  const titles = new Map(threads.data.map((t) => [t.id, t.title]));
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-3 @container">
      {gallery(shown).map((section) => (
        <section key={section.kind} className="flex flex-col gap-2">
          <h3 className="text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">
            {section.heading}
          </h3>
          <div className="grid grid-cols-1 gap-2 @[480px]:grid-cols-2 @[900px]:grid-cols-3">
            {section.items.map((artifact) => {
              const Icon = cardIcon(section.kind);
              const thread = artifact.threadId ? titles.get(artifact.threadId) : undefined;
              return (
                <button
                  key={artifact.id}
                  type="button"
                  aria-label={`Open ${artifact.title}`}
                  data-testid="artifact-card"
                  onClick={() => setOpen(artifact)}
                  className="flex flex-col gap-1 rounded-lg border bg-card p-3 text-left text-sm hover:border-intent"
                >
                  <span className="flex items-center gap-2 font-medium">
                    <Icon className="size-4 shrink-0 text-muted-foreground" />
                    <span className="truncate">{artifact.title}</span>
                  </span>
                  <span className="truncate text-xs text-muted-foreground">
                    {artifactFileName(artifact)} · {relativeTime(artifact.updatedAt)}
                  </span>
                  {thread ? (
                    <span className="truncate text-xs text-muted-foreground">{thread}</span>
                  ) : null}
                </button>
              );
            })}
          </div>
        </section>
      ))}
    </div>
  );
}
