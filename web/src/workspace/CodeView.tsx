import { LanguageDescription } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { useCallback, useEffect, useRef } from "react";

import { useEditorLook } from "./editorLook";

// What every read-only editor of the panel shares: line numbers and no way to type.
export const readOnlyEditor: Extension = [
  lineNumbers(),
  EditorState.readOnly.of(true),
  EditorView.editable.of(false),
];

// Keeps one editor view in the element for as long as `make` is the same, and recolours it in
// place when the editor theme changes.
export function useEditorView(make: (look: Extension) => EditorView, look: Extension) {
  const parent = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const lookSlot = useRef(new Compartment());
  const lookNow = useRef(look);
  useEffect(() => {
    const made = make(lookSlot.current.of(lookNow.current));
    parent.current?.append(made.dom);
    view.current = made;
    return () => {
      made.destroy();
      view.current = null;
    };
  }, [make]);
  useEffect(() => {
    lookNow.current = look;
    view.current?.dispatch({ effects: lookSlot.current.reconfigure(look) });
  }, [look]);
  return parent;
}

// A file's text, highlighted when its name is one the language list knows; the language is
// loaded on demand, and a failed load leaves plain text.
export function CodeView({ path, text }: { path: string; text: string }) {
  const look = useEditorLook();
  const make = useCallback(
    (styled: Extension) => {
      const language = new Compartment();
      const view = new EditorView({
        state: EditorState.create({
          doc: text,
          extensions: [readOnlyEditor, styled, language.of([])],
        }),
      });
      const name = path.slice(path.lastIndexOf("/") + 1);
      LanguageDescription.matchFilename(languages, name)
        ?.load()
        .then((support) => {
          // A view already taken down has left the page.
          if (view.dom.isConnected) view.dispatch({ effects: language.reconfigure(support) });
        })
        .catch(() => undefined);
      return view;
    },
    [path, text],
  );
  const parent = useEditorView(make, look);
  return <div ref={parent} className="h-full min-h-0 overflow-hidden" data-testid="code-view" />;
}
