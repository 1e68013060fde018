import type { PointerEvent as ReactPointerEvent } from "react";

import { clampSidebarWidth } from "../layout/viewStore";
import { followDrag } from "../ui/followDrag";

// The variable the sidebar's width is drawn from.
export const sidebarWidthVar = "--sidebar-width";

// Follows the pointer live by setting the width variable on the sidebar itself, so nothing
// re-renders while dragging; only a drag that moved is committed, once, on release.
export function ResizeHandle({ onCommit }: { onCommit: (width: number) => void }) {
  const start = (event: ReactPointerEvent<HTMLDivElement>) => {
    const sidebar = event.currentTarget.parentElement;
    let last: number | null = null;
    const began = followDrag(
      event,
      (e) => {
        last = clampSidebarWidth(e.clientX);
        sidebar?.style.setProperty(sidebarWidthVar, `${last}px`);
      },
      () => {
        document.body.classList.remove("kpw-resizing");
        if (last !== null) onCommit(last);
      },
    );
    if (began) document.body.classList.add("kpw-resizing");
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar"
      className="app-no-drag absolute inset-y-0 -right-1 z-10 w-2 cursor-col-resize hover:bg-intent/30"
      onPointerDown={start}
    />
  );
}
