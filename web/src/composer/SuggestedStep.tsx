import { Sparkles } from "lucide-react";

// One of the next steps the venture suggests; `prefill` is the message it would send.
export interface NextStep {
  label: string;
  prefill: string;
}

export function SuggestedStep({
  step,
  onUse,
}: {
  step: NextStep;
  onUse: (prefill: string) => void;
}) {
  return (
    <div className="px-3 pt-2">
      <button
        type="button"
        onClick={() => onUse(step.prefill)}
        className="flex max-w-full items-center gap-2 rounded-lg border px-2 py-1 text-left text-xs hover:border-intent"
      >
        <Sparkles className="size-3.5 shrink-0 text-intent-ink" />
        <span className="truncate">{step.label}</span>
        <span className="rounded bg-intent-soft px-1 text-[10px] font-medium">Suggested</span>
      </button>
    </div>
  );
}
