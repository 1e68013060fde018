import type { ReactNode } from "react";

import { Button } from "./button";
import { Tooltip } from "./tooltip";

// An icon button named by `label`, with a tooltip that reads `tip` (the label by default). A
// disabled button takes no pointer, so its tooltip hangs on a wrapper that does.
export function IconAction({
  label,
  tip = label,
  side,
  icon,
  disabled = false,
  onClick,
}: {
  label: string;
  tip?: string;
  side?: "top" | "right" | "bottom" | "left";
  icon: ReactNode;
  disabled?: boolean;
  onClick: () => void;
}) {
  const button = (
    <Button variant="ghost" size="icon" aria-label={label} disabled={disabled} onClick={onClick}>
      {icon}
    </Button>
  );
  return (
    <Tooltip content={tip} side={side}>
      {disabled ? <span className="inline-flex">{button}</span> : button}
    </Tooltip>
  );
}
