import type { HTMLAttributes } from "react";

type Tone = "muted" | "success" | "warning" | "outline";

const tones: Record<Tone, string> = {
  muted: "bg-muted text-muted-foreground",
  success: "bg-success/15 text-success",
  warning: "bg-warning/15 text-warning",
  outline: "border text-foreground",
};

export function Badge({
  tone = "muted",
  className = "",
  ...props
}: HTMLAttributes<HTMLSpanElement> & { tone?: Tone }) {
  return (
    <span
      className={`inline-flex h-5 shrink-0 items-center rounded-md px-1.5 text-xs font-medium whitespace-nowrap ${tones[tone]} ${className}`}
      {...props}
    />
  );
}
