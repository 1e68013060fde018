import * as DialogPrimitive from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

const firstField = "input:not([type=hidden]):not(:disabled), textarea:not(:disabled), select";

// Opens with the keyboard in its first field (else on its first button) and, on closing,
// gives focus back to `returnFocus` when that still stands on the page: the element that had
// focus may have been a menu item that no longer exists.
export function Dialog({
  open,
  onOpenChange,
  title,
  icon,
  description,
  children,
  footer,
  className = "max-w-md",
  headerExtra,
  returnFocus,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  // Shown before the title.
  icon?: ReactNode;
  description?: string;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  headerExtra?: ReactNode;
  returnFocus?: () => HTMLElement | null;
}) {
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <DialogPrimitive.Content
          className={`animate-kpw-in fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-xl border bg-popover p-5 text-sm text-popover-foreground shadow-lg ${className}`}
          onOpenAutoFocus={(event) => {
            const field = (event.currentTarget as HTMLElement).querySelector<HTMLElement>(
              firstField,
            );
            if (!field) return;
            event.preventDefault();
            field.focus();
          }}
          onCloseAutoFocus={(event) => {
            const target = returnFocus?.();
            if (!target?.isConnected) return;
            event.preventDefault();
            target.focus();
          }}
        >
          <div className="flex items-start justify-between gap-3">
            <div className="flex flex-col gap-1">
              <DialogPrimitive.Title className="flex items-center gap-2 text-base font-semibold [&_svg]:size-4">
                {icon}
                {title}
              </DialogPrimitive.Title>
              {description ? (
                <DialogPrimitive.Description className="text-muted-foreground">
                  {description}
                </DialogPrimitive.Description>
              ) : (
                <DialogPrimitive.Description className="sr-only">
                  {title}
                </DialogPrimitive.Description>
              )}
            </div>
            {headerExtra}
          </div>
          {children}
          {footer ? <div className="flex justify-end gap-2">{footer}</div> : null}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
