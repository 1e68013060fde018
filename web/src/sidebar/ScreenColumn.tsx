import { ArrowLeft } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";

import { Button } from "../ui/button";
import { useNarrow } from "../ui/useNarrow";
import { ResizeHandle, sidebarWidthVar } from "./ResizeHandle";

// The left column of a screen that replaces the sidebar: in its place, at its width, with the
// way back at its top.
export function ScreenColumn({
  label,
  width,
  onBack,
  onResize,
  children,
}: {
  label: string;
  width: number;
  onBack: () => void;
  onResize: (width: number) => void;
  children: ReactNode;
}) {
  const narrow = useNarrow();
  return (
    <aside
      aria-label={label}
      style={{ [sidebarWidthVar]: `${narrow ? 180 : width}px` } as CSSProperties}
      className="relative flex h-full w-(--sidebar-width) shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground"
    >
      <header className="kpw-header kpw-sidebar-header flex items-center px-2">
        <Button variant="ghost" onClick={onBack}>
          <ArrowLeft /> Back
        </Button>
      </header>
      {children}
      {narrow ? null : <ResizeHandle onCommit={onResize} />}
    </aside>
  );
}
