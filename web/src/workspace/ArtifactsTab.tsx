import { useQuery } from "@tanstack/react-query";
import {
  AlertTriangle,
  FileText,
  Image as ImageIcon,
  Link as LinkIcon,
  MessageSquare,
  PenTool,
  Terminal,
} from "lucide-react";
import { useEffect, type KeyboardEvent, type ReactNode } from "react";

import type { Artifact } from "../api/contract";
import { queries } from "../api/queries";
import { useView, useViewStore } from "../layout/viewStore";
import { relativeTime } from "../sidebar/relativeTime";
import { useKeyed } from "../state/keyedStore";
import { Tooltip } from "../ui/tooltip";
import { ArtifactViewer } from "./ArtifactViewer";
import { artifactFileName, gallery, visibleArtifacts } from "./artifactGallery";
import {
  imageAddress,
  isImage,
  opensAsPrototype,
  revealArtifact,
  startAddress,
} from "./artifactViews";
import { PrototypeViewer } from "./PrototypeViewer";
import { useSeenArtifacts, useUnseenArtifacts } from "./unreadArtifacts";

// The project's artifacts as this thread's folder shows them; undefined while they load.
export function useShownArtifacts(projectId: string, folderId: string | null) {
  const artifacts = useQuery(queries.artifacts(projectId));
  const threads = useQuery(queries.threads(projectId, true, false));
  const failed = artifacts.isError || threads.isError;
  const shown =
    artifacts.data && threads.data
      ? visibleArtifacts(artifacts.data, threads.data, folderId)
      : undefined;
  return { failed, shown, threads: threads.data };
}

// The Artifacts trigger's mark while newer artifacts than those seen wait.
export function ArtifactsDot({
  projectId,
  folderId,
}: {
  projectId: string;
  folderId: string | null;
}) {
  const { shown } = useShownArtifacts(projectId, folderId);
  if (!useUnseenArtifacts(projectId, shown)) return null;
  return <span role="img" aria-label="New artifacts" className="size-1.5 rounded-full bg-intent" />;
}

// A card: a button a person can also work with Enter and Space.
function Card({
  label,
  onOpen,
  children,
}: {
  label: string;
  onOpen: () => void;
  children: ReactNode;
}) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onOpen();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={label}
      data-testid="artifact-card"
      onClick={onOpen}
      onKeyDown={onKeyDown}
      className="flex cursor-pointer flex-col gap-1 overflow-hidden rounded-lg border bg-card text-left text-sm hover:border-intent focus-visible:border-intent focus-visible:outline-none"
    >
      {children}
    </div>
  );
}

// A live picture of a page: drawn four times as large and scaled down, never interactive.
function Thumbnail({ address, updatedAt }: { address: string; updatedAt: string }) {
  return (
    <div className="pointer-events-none relative aspect-[16/10] overflow-hidden bg-white">
      <iframe
        key={updatedAt}
        src={address}
        title=""
        tabIndex={-1}
        aria-hidden
        loading="lazy"
        sandbox="allow-same-origin"
        className="absolute top-0 left-0 h-[400%] w-[400%] origin-top-left scale-25 border-0 bg-white"
      />
    </div>
  );
}

function KindIcon({ kind }: { kind: string }) {
  const className = "size-4 shrink-0 text-muted-foreground";
  if (kind === "prompt") return <Terminal className={className} />;
  if (kind === "link") return <LinkIcon className={className} />;
  return <FileText className={className} />;
}

function ArtifactCard({
  projectId,
  artifact,
  thread,
  onOpen,
  onThread,
}: {
  projectId: string;
  artifact: Artifact;
  thread: string | undefined;
  onOpen: () => void;
  onThread: () => void;
}) {
  const when = relativeTime(artifact.updatedAt);
  const chip = thread ? (
    <Tooltip content={`Open thread: ${thread}`}>
      <button
        type="button"
        onClick={(e) => {
          e.stopPropagation();
          onThread();
        }}
        className="mx-3 mb-2 flex w-fit max-w-[calc(100%-1.5rem)] items-center gap-1 rounded-md bg-muted px-1.5 py-0.5 text-xs text-muted-foreground hover:text-foreground"
      >
        <MessageSquare className="size-3 shrink-0" />
        <span className="truncate">{thread}</span>
      </button>
    </Tooltip>
  ) : null;
  const meta = (name: string, mono = false) => (
    <span className="truncate px-3 text-xs text-muted-foreground">
      <span className={mono ? "font-mono" : ""}>{name}</span> · {when}
    </span>
  );
  if (opensAsPrototype(artifact))
    return (
      <Card label={`Open ${artifact.title}`} onOpen={onOpen}>
        <Thumbnail address={startAddress(projectId, artifact)} updatedAt={artifact.updatedAt} />
        <span className="truncate px-3 font-medium">{artifact.title}</span>
        {meta(artifact.slug)}
        {chip}
      </Card>
    );
  if (isImage(artifact))
    return (
      <Card label={`Open ${artifact.title}`} onOpen={onOpen}>
        <div className="aspect-[16/10] bg-muted">
          <img
            src={imageAddress(projectId, artifact)}
            alt=""
            loading="lazy"
            className="size-full object-contain"
          />
        </div>
        <span className="flex items-center gap-2 px-3 font-medium">
          <ImageIcon className="size-4 shrink-0 text-muted-foreground" />
          <span className="truncate">{artifact.title}</span>
        </span>
        {meta(artifactFileName(artifact))}
        {chip}
      </Card>
    );
  if (artifact.kind === "file")
    return (
      <Card label={`Reveal ${artifact.slug}`} onOpen={onOpen}>
        <span className="flex items-center gap-2 px-3 pt-3 font-medium">
          <FileText className="size-4 shrink-0 text-muted-foreground" />
          <span className="truncate">{artifact.slug}</span>
        </span>
        {meta(artifact.slug, true)}
        {chip}
      </Card>
    );
  return (
    <Card label={`Open ${artifact.title}`} onOpen={onOpen}>
      <span className="flex items-center gap-2 px-3 pt-3 font-medium">
        <KindIcon kind={artifact.kind} />
        <span className="truncate">{artifact.title}</span>
      </span>
      {meta(artifactFileName(artifact))}
      {chip}
    </Card>
  );
}

// The durable outputs the project's runs saved: a gallery, a reader and a prototype viewer.
export function ArtifactsTab({
  projectId,
  folderId,
}: {
  projectId: string;
  folderId: string | null;
}) {
  const view = useViewStore();
  const { failed, shown, threads } = useShownArtifacts(projectId, folderId);
  const slug = useView((s) => s.prototypeSlug);
  const [docId, setDocId] = useKeyed<string | null>(`ws.artifacts.doc:${projectId}`, null);
  useSeenArtifacts(projectId, shown);

  const bySlug = slug !== null ? shown?.find((a) => a.slug === slug) : undefined;
  const prototype = bySlug && opensAsPrototype(bySlug) ? bySlug : undefined;
  const doc = shown?.find((a) => a.id === docId);
  // A slug the prototype viewer cannot show moves to the reader, one naming nothing is dropped,
  // and a read artifact that left the list closes the reader.
  useEffect(() => {
    if (!shown) return;
    if (slug !== null && !prototype) {
      if (bySlug) setDocId(bySlug.id);
      view.setPrototypeSlug(null);
    }
    if (docId !== null && !doc) setDocId(null);
  }, [shown, slug, prototype, bySlug, docId, doc, view, setDocId]);

  if (failed)
    return (
      <p className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <AlertTriangle className="size-4" />
        Unable to load artifacts
      </p>
    );
  if (!shown || !threads) return null;
  if (prototype)
    return (
      <PrototypeViewer
        key={prototype.id}
        projectId={projectId}
        artifact={prototype}
        onBack={() => view.setPrototypeSlug(null)}
      />
    );
  if (doc)
    return <ArtifactViewer projectId={projectId} artifact={doc} onBack={() => setDocId(null)} />;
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
  const titles = new Map(threads.map((t) => [t.id, t]));
  const open = (artifact: Artifact) => {
    if (opensAsPrototype(artifact)) view.setPrototypeSlug(artifact.slug);
    else if (isImage(artifact) || artifact.kind !== "file") setDocId(artifact.id);
    else revealArtifact(projectId, artifact.slug);
  };
  return (
    <div className="@container flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-3">
      {gallery(shown).map((section) => (
        <section key={section.kind} className="flex flex-col gap-2">
          <h3 className="text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">
            {section.heading}
          </h3>
          <div className="grid grid-cols-1 gap-2 @[480px]:grid-cols-2 @[900px]:grid-cols-3">
            {section.items.map((artifact) => {
              const thread = artifact.threadId ? titles.get(artifact.threadId) : undefined;
              return (
                <ArtifactCard
                  key={artifact.id}
                  projectId={projectId}
                  artifact={artifact}
                  thread={thread?.title || undefined}
                  onOpen={() => open(artifact)}
                  onThread={() => thread && view.selectThread(thread)}
                />
              );
            })}
          </div>
        </section>
      ))}
    </div>
  );
}
