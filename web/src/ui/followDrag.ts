import type { PointerEvent as ReactPointerEvent } from "react";

// Follows a press of the primary button on the element until its release: `move` hears every
// move, `end` the release (or a cancel). The element captures the pointer meanwhile. Answers
// whether a drag began.
export function followDrag(
  event: ReactPointerEvent<HTMLElement>,
  move: (e: PointerEvent) => void,
  end: () => void,
): boolean {
  if (event.button !== 0) return false;
  event.preventDefault();
  const handle = event.currentTarget;
  handle.setPointerCapture(event.pointerId);
  const finish = () => {
    handle.removeEventListener("pointermove", move);
    handle.removeEventListener("pointerup", finish);
    handle.removeEventListener("pointercancel", finish);
    end();
  };
  handle.addEventListener("pointermove", move);
  handle.addEventListener("pointerup", finish);
  handle.addEventListener("pointercancel", finish);
  return true;
}
