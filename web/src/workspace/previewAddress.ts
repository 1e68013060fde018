// The preview scheme's base; a host that serves previews on its own origin names its base.
export function previewBase(): string {
  return window.__VORLIK_IPC__?.previewBase ?? "vorlik-preview://localhost";
}

const segments = (path: string) => path.split("/").map(encodeURIComponent).join("/");

export const projectFileAddress = (projectId: string, path: string) =>
  `${previewBase()}/project/${projectId}/${segments(path)}`;

export const prototypeAddress = (projectId: string, slug: string, page = "") =>
  `${previewBase()}/artifact/${projectId}/${encodeURIComponent(slug)}/${segments(page)}`;

export const artifactFileAddress = (projectId: string, slug: string, image: boolean) =>
  `${previewBase()}/artifact-file/${encodeURIComponent(projectId)}/${image ? "images" : "files"}/${encodeURIComponent(image ? `${slug}.svg` : slug)}`;

// Opens a preview through the window bridge, or without one in a new browsing context.
export function openPreviewWindow(address: string): void {
  if (window.vorlik) void window.vorlik.openPreview(address).catch(() => undefined);
  else window.open(address, "_blank", "noopener");
}
