import { createContext, useContext, useMemo, type ReactNode } from "react";

import { isString, usePref } from "../prefs/storage";
import type { ResolvedTheme } from "./theme";

export interface EditorTheme {
  id: string;
  label: string;
  appearance: ResolvedTheme;
}

export const editorThemes: readonly EditorTheme[] = [
  { id: "github-light", label: "GitHub Light", appearance: "light" },
  { id: "vscode-light", label: "VS Code Light", appearance: "light" },
  { id: "solarized-light", label: "Solarized Light", appearance: "light" },
  { id: "vorlik-light", label: "Vorlik", appearance: "light" },
  { id: "github-dark", label: "GitHub Dark", appearance: "dark" },
  { id: "vscode-dark", label: "VS Code Dark", appearance: "dark" },
  { id: "dracula", label: "Dracula", appearance: "dark" },
  { id: "tokyo-night", label: "Tokyo Night", appearance: "dark" },
  { id: "solarized-dark", label: "Solarized Dark", appearance: "dark" },
  { id: "vorlik-dark", label: "Vorlik", appearance: "dark" },
];

const fallbackTheme: Record<ResolvedTheme, string> = { light: "github-light", dark: "github-dark" };

// A stored id that no longer exists (or belongs to the other appearance) shows the GitHub theme.
export function editorThemeFor(appearance: ResolvedTheme, storedId: string): EditorTheme {
  const mine = editorThemes.filter((t) => t.appearance === appearance);
  return (
    mine.find((t) => t.id === storedId) ??
    (mine.find((t) => t.id === fallbackTheme[appearance]) as EditorTheme)
  );
}

export type FileIconStyle = "colored" | "monochrome";
const isIconStyle = (value: unknown): value is FileIconStyle =>
  value === "colored" || value === "monochrome";

interface EditorPrefs {
  lightTheme: string;
  darkTheme: string;
  fileIcons: FileIconStyle;
  setLightTheme: (id: string) => void;
  setDarkTheme: (id: string) => void;
  setFileIcons: (style: FileIconStyle) => void;
}

const EditorPrefsContext = createContext<EditorPrefs | null>(null);

// One shared holder, so every editor and file tree follows a change at once.
export function EditorPrefsProvider({ children }: { children: ReactNode }) {
  const [lightTheme, setLightTheme] = usePref("kpw.editorTheme.light", "github-light", isString);
  const [darkTheme, setDarkTheme] = usePref("kpw.editorTheme.dark", "github-dark", isString);
  const [fileIcons, setFileIcons] = usePref<FileIconStyle>("kpw.fileIcons", "colored", isIconStyle);
  const value = useMemo(
    () => ({ lightTheme, darkTheme, fileIcons, setLightTheme, setDarkTheme, setFileIcons }),
    [lightTheme, darkTheme, fileIcons, setLightTheme, setDarkTheme, setFileIcons],
  );
  return <EditorPrefsContext.Provider value={value}>{children}</EditorPrefsContext.Provider>;
}

export function useEditorPrefs(): EditorPrefs {
  const context = useContext(EditorPrefsContext);
  if (!context) throw new Error("useEditorPrefs must be used within an EditorPrefsProvider");
  return context;
}
