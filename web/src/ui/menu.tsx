import * as Menu from "@radix-ui/react-dropdown-menu";
import type { ReactNode } from "react";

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

export function MenuItem({
  children,
  onSelect,
  disabled,
  destructive,
}: {
  children: ReactNode;
  onSelect?: () => void;
  disabled?: boolean;
  destructive?: boolean;
}) {
  return (
    <Menu.Item
      disabled={disabled}
      onSelect={onSelect}
      className={`${itemClass} ${destructive ? "text-destructive" : ""}`}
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
