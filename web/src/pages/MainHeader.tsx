import type { ReactNode } from "react";

// The centre column's header: a window drag region like the sidebar's.
export function MainHeader({ children }: { children?: ReactNode }) {
  return (
    <header className="kpw-header kpw-main-header flex shrink-0 items-center gap-2 border-b px-3">
      {children}
    </header>
  );
}
