import { unifiedMergeView } from "@codemirror/merge";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useCallback } from "react";

import type { ThreadChange } from "../api/contract";
import { diffSides } from "./changeDiff";
import { readOnlyEditor, useEditorView } from "./CodeView";
import { useEditorLook } from "./editorLook";

// One change as a unified diff, its note above.
export function DiffView({ change, fill }: { change: ThreadChange; fill: boolean }) {
  if (change.binary)
    return <p className="p-3 text-sm text-muted-foreground">Binary file not shown</p>;
  return <DiffEditor change={change} fill={fill} />;
}

// Rebuilt when the change or its time changes.
function DiffEditor({ change, fill }: { change: ThreadChange; fill: boolean }) {
  const look = useEditorLook();
  const sides = diffSides(change);
  const { before, after } = sides;
  const make = useCallback(
    (styled: Extension) =>
      new EditorView({
        state: EditorState.create({
          doc: after,
          extensions: [
            readOnlyEditor,
            styled,
            unifiedMergeView({
              original: before,
              mergeControls: false,
              highlightChanges: true,
              gutter: true,
              syntaxHighlightDeletions: false,
              collapseUnchanged: { margin: 3, minSize: 8 },
            }),
          ],
        }),
      }),
    // The change's id and time name its contents.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [change.id, change.createdAt],
  );
  const parent = useEditorView(make, look);
  return (
    <div className={`flex min-h-0 flex-col ${fill ? "flex-1" : "max-h-[28rem]"}`}>
      {sides.note ? (
        <p className="border-b px-3 py-1.5 text-xs text-muted-foreground">{sides.note}</p>
      ) : null}
      <div ref={parent} className="min-h-0 flex-1 overflow-auto" data-testid="diff-view" />
    </div>
  );
}
