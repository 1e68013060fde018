import type { HTMLAttributes, Ref } from "react";
import { createPortal } from "react-dom";

// An invisible box over an element's place on the screen: what a menu or tooltip shared by
// many rows is positioned against, so no row needs one of its own. It lives in the body, since
// inside a contained or transformed list "fixed" would mean fixed to that list.
export function AnchorBox({
  rect,
  ref,
  ...props
}: { rect: DOMRect | null; ref?: Ref<HTMLSpanElement> } & HTMLAttributes<HTMLSpanElement>) {
  return createPortal(
    <span
      {...props}
      ref={ref}
      aria-hidden
      tabIndex={-1}
      style={{
        position: "fixed",
        left: rect?.left ?? 0,
        top: rect?.top ?? 0,
        width: rect?.width ?? 0,
        height: rect?.height ?? 0,
        pointerEvents: "none",
      }}
    />,
    document.body,
  );
}
