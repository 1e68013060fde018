// An on/off control named by its label.
export function Switch({
  checked,
  label,
  hideLabel = false,
  disabled = false,
  onChange,
}: {
  checked: boolean;
  label: string;
  // The label names the switch without being shown beside it.
  hideLabel?: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={hideLabel ? label : undefined}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className="flex items-center gap-2 text-xs disabled:opacity-50"
    >
      <span
        className={`relative inline-block h-4 w-7 shrink-0 rounded-full transition-colors ${checked ? "bg-intent" : "bg-muted"}`}
      >
        <span
          className={`absolute top-0.5 size-3 rounded-full bg-background shadow transition-[left] ${checked ? "left-3.5" : "left-0.5"}`}
        />
      </span>
      {hideLabel ? null : label}
    </button>
  );
}
