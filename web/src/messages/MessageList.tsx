import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";

import type { ThreadRow } from "../runs/threadRows";

const bottomSlack = 48;

// The conversation, virtualised so a long thread opens and scrolls at the cost of what is on
// screen. It follows its bottom while the user has not scrolled away from it.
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
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 120,
    overscan: 6,
    getItemKey: (index) => rows[index].key,
  });

  const toBottom = () => {
    const el = scroller.current;
    if (!el || rows.length === 0) return;
    ownScroll.current = true;
    virtualizer.scrollToIndex(rows.length - 1, { align: "end" });
  };

  useEffect(() => {
    following.current = true;
  }, [followSignal]);

  // After every drawing: content that grew keeps the bottom in view while following.
  useLayoutEffect(() => {
    if (following.current) toBottom();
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
