import { measureElement, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from "react";

import type { ThreadRow } from "../runs/threadRows";

const bottomSlack = 48;
const estimatedRow = 120;

// A row's height as its resize observer reports it, after the page's own layout. A row just
// mounted keeps the height it had, or the estimate, until then: reading it at once would force
// a layout of everything mounted with it.
const observedHeight = (
  element: HTMLDivElement,
  entry: ResizeObserverEntry | undefined,
  list: Virtualizer<HTMLDivElement, HTMLDivElement>,
) =>
  entry
    ? measureElement(element, entry, list)
    : (list.itemSizeCache.get(list.options.getItemKey(list.indexFromElement(element))) ??
      estimatedRow);

// The conversation, virtualised so a long thread opens and scrolls at the cost of what is on
// screen. It follows its bottom while the user has not scrolled away from it, and it starts
// there: mounted with its rows, it draws the last ones first, never the top of a long thread.
export function MessageList({
  rows,
  renderRow,
  followSignal,
}: {
  rows: readonly ThreadRow[];
  renderRow: (row: ThreadRow) => ReactNode;
  // Changes when the user sends: the list returns to the bottom and follows again.
  followSignal: number;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const ownScroll = useRef(false);
  // A new key function makes the virtualizer lay out every row again: it changes with the rows.
  const getItemKey = useCallback((index: number) => rows[index].key, [rows]);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => estimatedRow,
    initialOffset: () => rows.length * estimatedRow,
    overscan: 6,
    getItemKey,
    measureElement: observedHeight,
    // Rows measured one by one redraw the list once for all of them, not once each.
    useFlushSync: false,
  });

  // The list goes to its bottom in the next frame, before that frame's layout: reading the
  // scroll height in the drawing that grew the list would lay the page out there and again in
  // the frame, and a streaming reply grows the list several times a second.
  const frame = useRef(0);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  const toBottom = () => {
    if (frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = scroller.current;
      if (!el) return;
      const bottom = el.scrollHeight - el.clientHeight;
      if (Math.abs(el.scrollTop - bottom) < 1) return;
      ownScroll.current = true;
      el.scrollTop = bottom;
    });
  };

  useEffect(() => {
    following.current = true;
  }, [followSignal]);

  // After a drawing that changed the rows or their height, the bottom stays in view while
  // following; drawings that changed neither leave the scroll alone.
  const followed = useRef({ count: -1, size: -1 });
  useLayoutEffect(() => {
    if (!following.current) return;
    const shape = { count: rows.length, size: virtualizer.getTotalSize() };
    if (shape.count === followed.current.count && shape.size === followed.current.size) return;
    followed.current = shape;
    toBottom();
  });

  return (
    <div
      ref={scroller}
      data-testid="message-list"
      className="min-h-0 flex-1 overflow-y-auto"
      onScroll={() => {
        const el = scroller.current;
        if (!el) return;
        if (ownScroll.current) {
          ownScroll.current = false;
          return;
        }
        following.current = el.scrollHeight - el.scrollTop - el.clientHeight < bottomSlack;
      }}
    >
      <div
        className="relative mx-auto w-full max-w-3xl"
        style={{ height: virtualizer.getTotalSize() }}
      >
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 w-full px-4 py-2"
            style={{ transform: `translateY(${item.start}px)` }}
          >
            {renderRow(rows[item.index])}
          </div>
        ))}
      </div>
    </div>
  );
}
