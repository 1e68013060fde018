import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";

import { followDrag } from "../ui/followDrag";

// Two panes the user can share out by dragging the divider between them, in percent of the
// whole; each pane keeps its minimum.
export function Split({
  vertical,
  first,
  min,
  children: [one, two],
}: {
  vertical: boolean;
  first: number;
  min: readonly [number, number];
  children: readonly [ReactNode, ReactNode];
}) {
  const [share, setShare] = useState(first);
  const box = useRef<HTMLDivElement>(null);
  const drag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const rect = box.current?.getBoundingClientRect();
    if (!rect) return;
    followDrag(
      event,
      (e) => {
        const at = vertical
          ? (e.clientY - rect.top) / rect.height
          : (e.clientX - rect.left) / rect.width;
        setShare(Math.min(100 - min[1], Math.max(min[0], at * 100)));
      },
      () => undefined,
    );
  };
  return (
    <div ref={box} className={`flex min-h-0 flex-1 ${vertical ? "flex-col" : "flex-row"}`}>
      <div
        className="flex min-h-0 min-w-0 flex-col overflow-hidden"
        style={{ flexBasis: `${share}%` }}
      >
        {one}
      </div>
      <div
        role="separator"
        aria-orientation={vertical ? "horizontal" : "vertical"}
        className={`app-no-drag shrink-0 bg-border hover:bg-intent/40 ${vertical ? "h-px cursor-row-resize py-0.5 bg-clip-content" : "w-px cursor-col-resize px-0.5 bg-clip-content"}`}
        onPointerDown={drag}
      />
      <div className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden">{two}</div>
    </div>
  );
}
