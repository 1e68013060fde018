import { toast } from "sonner";

import { api } from "../api/client";
import { errorText } from "../api/changes";
import type { Artifact } from "../api/contract";
import { extensionOf, imageExtensions } from "./artifactGallery";
import { artifactFileAddress, prototypeAddress } from "./previewAddress";

type Kinded = Pick<Artifact, "kind" | "slug">;

// Prototypes, and saved pages and PDFs, open in the prototype viewer.
export const opensAsPrototype = (a: Kinded) =>
  a.kind === "prototype" ||
  (a.kind === "file" && ["html", "htm", "pdf"].includes(extensionOf(a.slug)));

export const isImage = (a: Kinded) =>
  a.kind === "image" || (a.kind === "file" && imageExtensions.has(extensionOf(a.slug)));

// Where the prototype viewer starts for an artifact that opens there.
export const startAddress = (projectId: string, a: Kinded) =>
  a.kind === "prototype"
    ? prototypeAddress(projectId, a.slug)
    : artifactFileAddress(projectId, a.slug, false);

export const imageAddress = (projectId: string, a: Kinded) =>
  artifactFileAddress(projectId, a.slug, a.kind === "image");

// The word the viewer's location chip starts with.
export function kindWord(a: Kinded): string {
  const word = isImage(a) ? "image" : a.kind;
  return word.charAt(0).toUpperCase() + word.slice(1);
}

// Shows a saved file in the file manager; a failure is a toast.
export function revealArtifact(projectId: string, slug: string): void {
  api
    .revealArtifactFile(projectId, slug)
    .catch((error: unknown) => toast.error(errorText(error, "Could not reveal artifact")));
}
