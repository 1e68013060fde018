import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import {
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type PointerEvent,
  type ReactElement,
  type ReactNode,
} from "react";

import { AnchorBox } from "./anchor";

export const TooltipProvider = TooltipPrimitive.Provider;

type Side = "top" | "right" | "bottom" | "left";
const delayMs = 200;
const contentClass =
  "animate-kpw-in z-50 rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground shadow";

// Without content the child is shown bare, so callers need not branch.
export function Tooltip({
  content,
  children,
  side = "top",
}: {
  content: ReactNode;
  children: ReactElement;
  side?: Side;
}) {
  if (content === null || content === undefined || content === "") return children;
  return (
    <TooltipPrimitive.Root>
      <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
      <TooltipPrimitive.Portal>
        <TooltipPrimitive.Content side={side} sideOffset={4} className={contentClass}>
          {content}
        </TooltipPrimitive.Content>
      </TooltipPrimitive.Portal>
    </TooltipPrimitive.Root>
  );
}

const tipOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("[data-tip]") : null;

// One tooltip for a whole list: shown beside whichever element carrying `data-tip` the pointer
// rests on or the keyboard reaches, so rows create none until one is asked for. Spread
// `handlers` on the list's scrolling element and render `tooltip` anywhere.
export function useListTooltip(side: Side = "right") {
  const [shown, setShown] = useState<{ text: string; rect: DOMRect } | null>(null);
  const target = useRef<HTMLElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const handlers = useMemo(() => {
    const hide = () => {
      clearTimeout(timer.current);
      target.current = null;
      setShown(null);
    };
    const showSoon = (element: HTMLElement, delay: number) => {
      if (element === target.current) return;
      hide();
      target.current = element;
      timer.current = setTimeout(() => {
        const text = element.dataset.tip;
        if (text && element.isConnected) setShown({ text, rect: element.getBoundingClientRect() });
      }, delay);
    };
    return {
      onPointerOver: (event: PointerEvent) => {
        const element = tipOf(event.target);
        if (element) showSoon(element, delayMs);
        else hide();
      },
      onFocus: (event: FocusEvent) => {
        const element = tipOf(event.target);
        if (element?.matches(":focus-visible")) showSoon(element, 0);
      },
      onPointerLeave: hide,
      onPointerDown: hide,
      onBlur: hide,
      onScroll: hide,
      onKeyDown: hide,
    };
  }, []);

  const tooltip = shown ? (
    <TooltipPrimitive.Root open onOpenChange={(open) => !open && handlers.onBlur()}>
      <TooltipPrimitive.Trigger asChild>
        <AnchorBox rect={shown.rect} />
      </TooltipPrimitive.Trigger>
      <TooltipPrimitive.Portal>
        <TooltipPrimitive.Content side={side} sideOffset={4} className={contentClass}>
          {shown.text}
        </TooltipPrimitive.Content>
      </TooltipPrimitive.Portal>
    </TooltipPrimitive.Root>
  ) : null;
  return { handlers, tooltip };
}
