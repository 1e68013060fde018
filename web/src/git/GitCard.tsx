import type { ReactNode } from "react";

const tones = {
  plain: "",
  warning: "border-warning/50 bg-warning/5",
  success: "border-success/50 bg-success/5",
};

// One card of the git dialog, named by its title.
export function GitCard({
  title,
  text,
  tone = "plain",
  children,
}: {
  title: string;
  text?: ReactNode;
  tone?: keyof typeof tones;
  children?: ReactNode;
}) {
  return (
    <section
      aria-label={title}
      className={`flex flex-col gap-2 rounded-lg border p-3 ${tones[tone]}`}
    >
      <h3 className="text-sm font-medium">{title}</h3>
      {text ? <p className="text-xs text-muted-foreground">{text}</p> : null}
      {children}
    </section>
  );
}

// A native picker under its label: the keyboard and the system's own list come with it.
export function SelectField<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
}) {
  return (
    <label className="flex flex-col gap-1.5 text-xs font-medium">
      {label}
      <select
        className="h-8 w-full rounded-md border border-input bg-transparent px-2 text-sm outline-none focus-visible:border-ring"
        value={value}
        onChange={(event) => onChange(event.target.value as T)}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}
