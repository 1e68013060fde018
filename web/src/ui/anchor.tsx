import type { HTMLAttributes, Ref } from "react";

// An invisible box over an element's place on the screen: what a menu or tooltip shared by
// many rows is positioned against, so no row needs one of its own.
export function AnchorBox({
  rect,
  ref,
  ...props
}: { rect: DOMRect | null; ref?: Ref<HTMLSpanElement> } & HTMLAttributes<HTMLSpanElement>) {
  return (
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
    />
  );
}
