export type FileKind = "text" | "data" | "image" | "pdf";

const textExtensions =
  "txt text md markdown mdx yml yaml toml ini cfg conf properties env gitignore gitattributes editorconfig gitmodules js jsx mjs cjs ts tsx py java kt kts gradle scala go rb rs cs csproj cshtml cpp c cc h hpp swift swiftinterface php html htm xhtml css scss sass less sql xml svg vue svelte astro sh bash zsh fish bat ps1 r jl pl pm lua dart ex exs erl clj cljs f90 f95 fs fsx".split(
    " ",
  );

// Tried in this order: the extension first, then the MIME type.
const kinds: ReadonlyArray<{ kind: FileKind; extensions: string[]; types: string[] }> = [
  {
    kind: "data",
    extensions: ["csv", "json", "log"],
    types: ["text/csv", "application/json", "application/log"],
  },
  {
    kind: "image",
    extensions: ["png", "jpg", "jpeg", "gif", "webp"],
    types: ["image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp"],
  },
  { kind: "pdf", extensions: ["pdf"], types: ["application/pdf"] },
  { kind: "text", extensions: textExtensions, types: ["text/plain", "text/markdown"] },
];

export function fileExtension(name: string): string | null {
  const last = name.replaceAll("\\", "/").split("/").at(-1) ?? "";
  const dot = last.lastIndexOf(".");
  if (dot < 0 || dot === last.length - 1) return null;
  return last.slice(dot + 1).toLowerCase();
}

export function fileKind(name: string, mimeType: string): FileKind | null {
  const extension = fileExtension(name);
  const type = mimeType.trim().toLowerCase();
  const byExtension = kinds.find((k) => extension !== null && k.extensions.includes(extension));
  return (byExtension ?? kinds.find((k) => k.types.includes(type)))?.kind ?? null;
}

// The file chooser's filter.
export const acceptedExtensions = kinds
  .flatMap((k) => k.extensions)
  .map((e) => `.${e}`)
  .join(",");

export function sizeText(bytes: number): string {
  if (bytes === 0) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  const power = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.length - 1);
  const value = bytes / 1024 ** power;
  return `${power === 0 ? String(bytes) : value.toFixed(1)} ${units[power]}`;
}
