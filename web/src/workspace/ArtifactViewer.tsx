import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, Copy, Hammer } from "lucide-react";
import { toast } from "sonner";

import { changes, errorText } from "../api/changes";
import type { Artifact } from "../api/contract";
import { queries } from "../api/queries";
import { useViewStore } from "../layout/viewStore";
import { Markdown } from "../messages/Markdown";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { artifactFileName } from "./artifactGallery";
import { imageAddress, isImage, kindWord } from "./artifactViews";
import { DeleteArtifact } from "./DeleteArtifact";

// Starts a build thread in the project with the prompt in its composer.
function useStartBuildThread(projectId: string) {
  const cache = useQueryClient();
  const view = useViewStore();
  return (text: string) =>
    changes(cache)
      .createThread(projectId, { kind: "build" })
      .then((thread) => view.startThreadWith(thread, text))
      .catch((error: unknown) => toast.error(errorText(error, "Could not start the build thread")));
}

function copy(text: string) {
  navigator.clipboard.writeText(text).then(
    () => toast.success("Copied to clipboard"),
    () => toast.error("Could not copy to clipboard"),
  );
}

// An artifact read as markdown, or a picture.
export function ArtifactViewer({
  projectId,
  artifact,
  onBack,
}: {
  projectId: string;
  artifact: Artifact;
  onBack: () => void;
}) {
  const image = isImage(artifact);
  const content = useQuery({
    ...queries.artifactContent(projectId, artifact.kind, artifact.slug),
    enabled: !image,
  });
  const text = content.data?.content ?? "";
  const startBuild = useStartBuildThread(projectId);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-1 border-b px-2 py-1.5 text-xs">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft />
          All artifacts
        </Button>
        <span className="min-w-0 flex-1 truncate rounded-md bg-muted px-2 py-0.5">
          {kindWord(artifact)} / {artifactFileName(artifact)}
        </span>
        {image ? null : (
          <IconAction
            label="Copy content"
            side="bottom"
            icon={<Copy />}
            disabled={text === ""}
            onClick={() => copy(text)}
          />
        )}
        {artifact.kind === "prompt" ? (
          <IconAction
            label="Start build thread with this prompt"
            side="bottom"
            icon={<Hammer />}
            disabled={text === ""}
            onClick={() => void startBuild(text)}
          />
        ) : null}
        <DeleteArtifact
          projectId={projectId}
          artifact={artifact}
          noun={artifact.kind}
          onDeleted={onBack}
        />
      </div>
      {image ? (
        <div className="flex min-h-0 flex-1 items-center justify-center bg-muted p-4">
          <img
            src={imageAddress(projectId, artifact)}
            alt={artifact.title}
            className="max-h-full max-w-full object-contain"
          />
        </div>
      ) : (
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
          {content.isPending ? (
            <p className="text-sm text-muted-foreground">Loading…</p>
          ) : content.data ? (
            <div className="kpw-doc kpw-markdown mx-auto max-w-prose">
              <Markdown text={content.data.content} />
            </div>
          ) : null}
        </div>
      )}
    </div>
  );
}
