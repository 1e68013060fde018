import {
  Box,
  Braces,
  Database,
  File,
  FileArchive,
  FileCode,
  FileText,
  Folder,
  FolderOpen,
  Image,
  Lock,
  Palette,
  Settings,
  SquareTerminal,
  Type,
  type LucideIcon,
} from "lucide-react";

import type { FileIconStyle } from "./editorPrefs";

export interface FileIcon {
  icon: LucideIcon;
  className: string;
}

const muted = "text-muted-foreground";
const icon = (i: LucideIcon, className: string): FileIcon => ({ icon: i, className });

const specialNames: Record<string, FileIcon> = {
  "package.json": icon(Braces, "text-amber-500"),
  "package-lock.json": icon(Braces, "text-amber-500/70"),
  makefile: icon(SquareTerminal, muted),
  dockerfile: icon(Box, "text-sky-500"),
};

const extensions: Record<string, FileIcon> = {
  ts: icon(FileCode, "text-blue-500"),
  mts: icon(FileCode, "text-blue-500"),
  cts: icon(FileCode, "text-blue-500"),
  tsx: icon(FileCode, "text-blue-400"),
  js: icon(FileCode, "text-yellow-500"),
  mjs: icon(FileCode, "text-yellow-500"),
  cjs: icon(FileCode, "text-yellow-500"),
  jsx: icon(FileCode, "text-yellow-400"),
  html: icon(FileCode, "text-orange-500"),
  vue: icon(FileCode, "text-emerald-500"),
  svelte: icon(FileCode, "text-orange-600"),
  py: icon(FileCode, "text-cyan-500"),
  go: icon(FileCode, "text-cyan-600"),
  rs: icon(FileCode, "text-orange-400"),
  rb: icon(FileCode, "text-red-400"),
  java: icon(FileCode, "text-red-500"),
  kt: icon(FileCode, "text-purple-500"),
  swift: icon(FileCode, "text-orange-500"),
  c: icon(FileCode, "text-blue-600"),
  h: icon(FileCode, "text-blue-600"),
  cpp: icon(FileCode, "text-blue-600"),
  hpp: icon(FileCode, "text-blue-600"),
  cs: icon(FileCode, "text-violet-600"),
  php: icon(FileCode, "text-indigo-400"),
  json: icon(Braces, "text-amber-500"),
  jsonc: icon(Braces, "text-amber-500"),
  md: icon(FileText, "text-sky-400"),
  mdx: icon(FileText, "text-sky-400"),
  txt: icon(FileText, muted),
  pdf: icon(FileText, "text-red-500"),
  css: icon(Palette, "text-violet-500"),
  scss: icon(Palette, "text-pink-500"),
  less: icon(Palette, "text-violet-400"),
  png: icon(Image, "text-emerald-500"),
  jpg: icon(Image, "text-emerald-500"),
  jpeg: icon(Image, "text-emerald-500"),
  gif: icon(Image, "text-emerald-500"),
  webp: icon(Image, "text-emerald-500"),
  ico: icon(Image, "text-emerald-500"),
  svg: icon(Image, "text-teal-500"),
  yml: icon(Settings, "text-teal-500"),
  yaml: icon(Settings, "text-teal-500"),
  toml: icon(Settings, "text-teal-500"),
  ini: icon(Settings, "text-teal-500"),
  env: icon(Settings, "text-teal-500"),
  sh: icon(SquareTerminal, "text-green-500"),
  bash: icon(SquareTerminal, "text-green-500"),
  zsh: icon(SquareTerminal, "text-green-500"),
  ps1: icon(SquareTerminal, "text-blue-400"),
  sql: icon(Database, "text-rose-400"),
  db: icon(Database, "text-rose-400"),
  sqlite: icon(Database, "text-rose-400"),
  lock: icon(Lock, muted),
  zip: icon(FileArchive, "text-yellow-600"),
  tar: icon(FileArchive, "text-yellow-600"),
  gz: icon(FileArchive, "text-yellow-600"),
  woff: icon(Type, muted),
  woff2: icon(Type, muted),
  ttf: icon(Type, muted),
};

const generic = icon(File, muted);

// Special names first, then the extension after the last dot; anything else is a plain file.
export function fileIcon(
  name: string,
  type: "dir" | "file",
  open: boolean,
  style: FileIconStyle,
): FileIcon {
  if (type === "dir") {
    return icon(
      open ? FolderOpen : Folder,
      style === "colored" ? "text-amber-400 dark:text-amber-300/90" : muted,
    );
  }
  if (style === "monochrome") return generic;
  const lower = name.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return (
    specialNames[lower] ?? (dot >= 0 ? extensions[lower.slice(dot + 1)] : undefined) ?? generic
  );
}
