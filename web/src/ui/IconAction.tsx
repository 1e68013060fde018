import type { ReactNode } from "react";

import { Button } from "./button";
import { Tooltip } from "./tooltip";

// An icon button named by `label`, with a tooltip that reads `tip` (the label by default).
export function IconAction({
  label,
  tip = label,
  side,
  icon,
  onClick,
}: {
  label: string;
  tip?: string;
  side?: "top" | "right" | "bottom" | "left";
  icon: ReactNode;
  onClick: () => void;
}) {
  return (
    <Tooltip content={tip} side={side}>
      <Button variant="ghost" size="icon" aria-label={label} onClick={onClick}>
        {icon}
      </Button>
    </Tooltip>
  );
}
