import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";

import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/menu";

export interface ChoiceOption<T extends string> {
  value: T;
  label: string;
  // What the open menu shows for it, when more than its label.
  item?: ReactNode;
}

// A selector: a button naming the choice, opening a menu of the options.
export function Choice<T extends string>({
  label,
  value,
  options,
  onChange,
  className = "",
  disabled = false,
}: {
  label: string;
  value: T;
  options: readonly ChoiceOption<T>[];
  onChange: (value: T) => void;
  className?: string;
  disabled?: boolean;
}) {
  const chosen = options.find((o) => o.value === value);
  return (
    <MenuRoot>
      <MenuTrigger
        aria-label={label}
        disabled={disabled}
        className={`inline-flex h-7 items-center gap-1 rounded-md border bg-card px-2 text-xs font-medium disabled:opacity-50 ${className}`}
      >
        <span className="truncate">{chosen?.label ?? value}</span>
        <ChevronDown className="size-3 shrink-0 opacity-60" />
      </MenuTrigger>
      <MenuContent>
        {options.map((o) => (
          <MenuItem key={o.value} label={o.label} onSelect={() => onChange(o.value)}>
            {o.item ?? o.label}
          </MenuItem>
        ))}
      </MenuContent>
    </MenuRoot>
  );
}
