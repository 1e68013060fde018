import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import type { Extension } from "@codemirror/state";
import { tags } from "@lezer/highlight";
import { useMemo } from "react";

import { editorThemeFor, useEditorPrefs } from "../theme/editorPrefs";
import { palettes } from "../theme/editorThemePalettes";
import { useTheme } from "../theme/theme";

// The chosen editor theme's colours on the editors of the panel, in the app's monospace face.
function editorLook(themeId: string, dark: boolean): Extension {
  const p = palettes[themeId];
  const colours = EditorView.theme(
    {
      "&": { backgroundColor: p.background, color: p.text, height: "100%", fontSize: "12px" },
      ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.55" },
      ".cm-gutters": { backgroundColor: p.background, color: p.comment, border: "none" },
      ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "transparent" },
      "&.cm-focused": { outline: "none" },
    },
    { dark },
  );
  const highlight = HighlightStyle.define([
    { tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword], color: p.keyword },
    { tag: [tags.string, tags.special(tags.string), tags.regexp], color: p.string },
    {
      tag: [tags.function(tags.variableName), tags.function(tags.propertyName)],
      color: p.function,
    },
    { tag: [tags.comment, tags.lineComment, tags.blockComment], color: p.comment },
    { tag: [tags.typeName, tags.className, tags.number, tags.bool], color: p.type },
  ]);
  return [colours, syntaxHighlighting(highlight)];
}

export function useEditorLook(): Extension {
  const { resolvedTheme } = useTheme();
  const prefs = useEditorPrefs();
  const stored = resolvedTheme === "dark" ? prefs.darkTheme : prefs.lightTheme;
  const id = editorThemeFor(resolvedTheme, stored).id;
  return useMemo(() => editorLook(id, resolvedTheme === "dark"), [id, resolvedTheme]);
}
