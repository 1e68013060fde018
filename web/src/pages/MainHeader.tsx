import { forwardRef, type ReactNode } from "react";

// The centre column's header: a window drag region like the sidebar's.
export const MainHeader = forwardRef<HTMLElement, { children?: ReactNode }>(function MainHeader(
  { children },
  ref,
) {
  return (
    <header
      ref={ref}
      className="kpw-header kpw-main-header flex shrink-0 items-center gap-2 border-b px-3"
    >
      {children}
    </header>
  );
});
