import * as Menu from "@radix-ui/react-dropdown-menu";
import type { ComponentPropsWithRef, ReactNode } from "react";

import { AnchorBox } from "./anchor";
import { layerOpen } from "./keyboard";

const itemClass =
  "flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-xs outline-none select-none data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground [&_svg]:size-3.5";
const contentClass =
  "animate-kpw-in z-50 min-w-40 rounded-md border bg-popover p-1 text-popover-foreground shadow-md";

export const MenuRoot = Menu.Root;
export const MenuTrigger = Menu.Trigger;
export const MenuSub = Menu.Sub;

export function MenuContent({
  children,
  align = "start",
}: {
  children: ReactNode;
  align?: "start" | "end";
}) {
  return (
    <Menu.Portal>
      <Menu.Content align={align} sideOffset={4} className={contentClass}>
        {children}
      </Menu.Content>
    </Menu.Portal>
  );
}

// Extra props and the ref reach the item itself, so a tooltip can wrap it.
export function MenuItem({
  children,
  onSelect,
  destructive,
  label,
  className = "",
  ...rest
}: {
  children: ReactNode;
  onSelect?: () => void;
  destructive?: boolean;
  label?: string;
  className?: string;
} & Omit<ComponentPropsWithRef<typeof Menu.Item>, "onSelect" | "children" | "className">) {
  return (
    <Menu.Item
      {...rest}
      onSelect={onSelect}
      aria-label={label}
      className={`${itemClass} ${destructive ? "text-destructive" : ""} ${className}`}
    >
      {children}
    </Menu.Item>
  );
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <Menu.Label className="px-2 py-1.5 text-xs text-muted-foreground">{children}</Menu.Label>;
}

export function MenuSeparator() {
  return <Menu.Separator className="-mx-1 my-1 h-px bg-border" />;
}

export function MenuSubTrigger({
  children,
  disabled,
}: {
  children: ReactNode;
  disabled?: boolean;
}) {
  return (
    <Menu.SubTrigger disabled={disabled} className={itemClass}>
      {children}
    </Menu.SubTrigger>
  );
}

export function MenuSubContent({ children }: { children: ReactNode }) {
  return (
    <Menu.Portal>
      <Menu.SubContent sideOffset={4} className={contentClass}>
        {children}
      </Menu.SubContent>
    </Menu.Portal>
  );
}

// A menu shared by many rows, opened beside the button that asked for it (`anchor`). Closing
// it gives focus back to that button, unless what was chosen opened a dialog.
export function AnchoredMenu({
  anchor,
  open,
  onClose,
  children,
}: {
  anchor: HTMLElement | null;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <Menu.Root open={open && anchor !== null} onOpenChange={(next) => !next && onClose()}>
      <Menu.Trigger asChild>
        <AnchorBox rect={open ? (anchor?.getBoundingClientRect() ?? null) : null} />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          align="end"
          sideOffset={4}
          className={contentClass}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            if (anchor?.isConnected && !layerOpen()) anchor.focus();
          }}
        >
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
