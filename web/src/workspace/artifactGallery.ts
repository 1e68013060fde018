import type { Artifact, Thread } from "../api/contract";

export const imageExtensions: ReadonlySet<string> = new Set([
  "svg",
  "png",
  "jpg",
  "jpeg",
  "webp",
  "gif",
  "avif",
]);

export function extensionOf(slug: string): string {
  const dot = slug.lastIndexOf(".");
  return dot > 0 ? slug.slice(dot + 1).toLowerCase() : "";
}

// A saved file is listed by what it holds: pictures as images, pages as prototypes.
export function displayKind(artifact: Pick<Artifact, "kind" | "slug">): string {
  if (artifact.kind !== "file") return artifact.kind;
  const extension = extensionOf(artifact.slug);
  if (imageExtensions.has(extension)) return "image";
  if (extension === "html" || extension === "htm") return "prototype";
  if (extension === "pdf") return "document";
  return "file";
}

export const gallerySections: ReadonlyArray<readonly [kind: string, heading: string]> = [
  ["brief", "Briefs"],
  ["memo", "Memos"],
  ["research", "Research"],
  ["plan", "Plans"],
  ["prd", "PRDs"],
  ["prototype", "Prototypes"],
  ["spec", "Specs"],
  ["prompt", "Build prompts"],
  ["document", "Documents"],
  ["link", "Saved links"],
  ["image", "Images"],
  ["file", "Files"],
];

// Artifacts of threads filed in another folder than the shown thread's stay out of sight.
export function visibleArtifacts(
  artifacts: readonly Artifact[],
  threads: readonly Pick<Thread, "id" | "folderId">[],
  currentFolderId: string | null,
): Artifact[] {
  const folderOf = new Map(threads.map((t) => [t.id, t.folderId]));
  return artifacts.filter((a) => {
    if (!a.threadId) return true;
    const folder = folderOf.get(a.threadId);
    return !folder || folder === currentFolderId;
  });
}

// The gallery's sections in their order, each only when it holds something.
export function gallery(artifacts: readonly Artifact[]) {
  return gallerySections.flatMap(([kind, heading]) => {
    const items = artifacts.filter((a) => displayKind(a) === kind);
    return items.length > 0 ? [{ kind, heading, items }] : [];
  });
}

// The file name an artifact is shown under.
export function artifactFileName(artifact: Pick<Artifact, "kind" | "slug">): string {
  if (artifact.kind === "image") return `${artifact.slug}.svg`;
  if (artifact.kind === "file") return artifact.slug;
  return `${artifact.slug}.md`;
}
