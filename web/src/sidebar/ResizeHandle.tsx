import type { PointerEvent as ReactPointerEvent } from "react";

import { clampSidebarWidth } from "../layout/viewStore";

// The variable the sidebar's width is drawn from.
export const sidebarWidthVar = "--sidebar-width";

// Follows the pointer live by setting the width variable on the sidebar itself, so nothing
// re-renders while dragging; only a drag that moved is committed, once, on release.
export function ResizeHandle({ onCommit }: { onCommit: (width: number) => void }) {
  const start = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const handle = event.currentTarget;
    const sidebar = handle.parentElement;
    handle.setPointerCapture(event.pointerId);
    document.body.classList.add("kpw-resizing");
    let last: number | null = null;
    const move = (e: PointerEvent) => {
      last = clampSidebarWidth(e.clientX);
      sidebar?.style.setProperty(sidebarWidthVar, `${last}px`);
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      document.body.classList.remove("kpw-resizing");
      if (last !== null) onCommit(last);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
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
