import { Check } from "lucide-react";
import type { ReactNode } from "react";

// A selectable card of the appearance choices; the chosen one carries a check mark.
export function ChoiceCard({
  label,
  chosen,
  onChoose,
  children,
}: {
  label: string;
  chosen: boolean;
  onChoose: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      aria-label={label}
      onClick={onChoose}
      className={`relative flex flex-col gap-2 rounded-lg border bg-card p-3 text-left text-sm transition-colors hover:bg-accent/50 ${chosen ? "border-intent ring-1 ring-intent" : ""}`}
    >
      {chosen ? (
        <Check
          aria-hidden
          className="absolute top-2 right-2 size-4 rounded-full bg-intent p-0.5 text-[var(--vorlik-void)]"
        />
      ) : null}
      {children}
    </button>
  );
}

export function ChoiceHeading({ children }: { children: ReactNode }) {
  return <h3 className="text-sm font-medium">{children}</h3>;
}
