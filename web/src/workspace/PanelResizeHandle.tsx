import type { PointerEvent as ReactPointerEvent } from "react";

import { followDrag } from "../ui/followDrag";

const minWidth = 335;

// The panel's width for a pointer at `x`: from the pointer to the panel's right edge, at least
// the smallest useful panel and never more than three quarters of the row.
export function panelWidthAt(x: number, right: number, rowWidth: number): number {
  return Math.min(Math.round(rowWidth * 0.75), Math.max(minWidth, Math.round(right - x)));
}

// Follows the pointer by setting the panel's own width, so nothing re-renders while dragging;
// only a width that changed is committed, once, on release.
export function PanelResizeHandle({ onCommit }: { onCommit: (width: number) => void }) {
  const start = (event: ReactPointerEvent<HTMLDivElement>) => {
    const panel = event.currentTarget.parentElement;
    const row = panel?.parentElement;
    if (!panel || !row) return;
    const before = Math.round(panel.getBoundingClientRect().width);
    let last: number | null = null;
    const began = followDrag(
      event,
      (e) => {
        last = panelWidthAt(
          e.clientX,
          panel.getBoundingClientRect().right,
          row.getBoundingClientRect().width,
        );
        panel.style.width = `${last}px`;
      },
      () => {
        document.body.classList.remove("kpw-resizing");
        panel.style.transition = "";
        if (last !== null && last !== before) onCommit(last);
      },
    );
    if (!began) return;
    panel.style.transition = "none";
    document.body.classList.add("kpw-resizing");
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize workspace panel"
      className="app-no-drag absolute inset-y-0 left-0 z-10 w-2 cursor-col-resize hover:bg-intent/30"
      onPointerDown={start}
    />
  );
}
