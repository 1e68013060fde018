import {
  ArrowLeft,
  ChevronLeft,
  ChevronRight,
  ExternalLink,
  FileText,
  Home,
  RotateCw,
} from "lucide-react";
import { useRef, useState } from "react";

import type { Artifact } from "../api/contract";
import { insideShell } from "../ipc/transport";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { extensionOf } from "./artifactGallery";
import { revealArtifact, startAddress } from "./artifactViews";
import { DeleteArtifact } from "./DeleteArtifact";
import { loadedAddress } from "./frameAddress";
import { openPreviewWindow } from "./previewAddress";
import {
  canGoBack,
  canGoForward,
  currentEntry,
  frameLoaded,
  goBack,
  goForward,
  goHome,
  pageLabel,
  reload,
  startHistory,
  type History,
} from "./prototypeHistory";

// A prototype, or a saved page or PDF, in a frame that runs no scripts, with its own history.
// Mounted afresh for each artifact, so the history starts anew.
export function PrototypeViewer({
  projectId,
  artifact,
  onBack,
}: {
  projectId: string;
  artifact: Artifact;
  onBack: () => void;
}) {
  const start = startAddress(projectId, artifact);
  const frame = useRef<HTMLIFrameElement>(null);
  const [history, setHistory] = useState<History>(() => startHistory(start));
  const current = currentEntry(history);
  // The viewer's own moves set the frame's address; its links move it by themselves.
  const move = (next: History) => {
    setHistory(next);
    if (frame.current) frame.current.src = currentEntry(next);
  };
  const label = pageLabel(current, start, artifact.kind === "prototype" ? null : artifact.slug);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-0.5 border-b px-2 py-1.5 text-xs">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft />
          All artifacts
        </Button>
        <IconAction
          label="Back"
          side="bottom"
          icon={<ChevronLeft />}
          disabled={!canGoBack(history)}
          onClick={() => move(goBack(history))}
        />
        <IconAction
          label="Forward"
          side="bottom"
          icon={<ChevronRight />}
          disabled={!canGoForward(history)}
          onClick={() => move(goForward(history))}
        />
        <IconAction
          label="Reload"
          side="bottom"
          icon={<RotateCw />}
          onClick={() => move(reload(history))}
        />
        <IconAction
          label="Home"
          side="bottom"
          icon={<Home />}
          onClick={() => move(goHome(history))}
        />
        <span
          className="min-w-0 flex-1 truncate rounded-md bg-muted px-2 py-0.5"
          data-testid="prototype-location"
        >
          {artifact.slug} / {label}
        </span>
        <IconAction
          label="Open in window"
          side="bottom"
          icon={<ExternalLink />}
          onClick={() => openPreviewWindow(current)}
        />
        <DeleteArtifact
          projectId={projectId}
          artifact={artifact}
          noun={artifact.kind === "prototype" ? "prototype and all of its pages" : "artifact"}
          onDeleted={onBack}
        />
      </div>
      {/* The window's web view draws PDFs only with scripts, which this frame never runs: there
          the file opens in the user's own viewer. */}
      {insideShell() && artifact.kind === "file" && extensionOf(artifact.slug) === "pdf" ? (
        <div className="flex flex-1 items-center justify-center bg-muted p-6">
          <Button variant="outline" onClick={() => revealArtifact(projectId, artifact.slug)}>
            <FileText />
            Reveal {artifact.slug}
          </Button>
        </div>
      ) : (
        <iframe
          ref={frame}
          title={artifact.title}
          src={start}
          sandbox="allow-same-origin"
          className="min-h-0 w-full flex-1 border-0 bg-white"
          onLoad={(e) => {
            const address = loadedAddress(e.currentTarget);
            setHistory((h) => frameLoaded(h, address));
          }}
        />
      )}
    </div>
  );
}
