import { Check } from "lucide-react";

import type { EffortLevel, ProviderKind } from "../api/contract";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/menu";
import { effortLabel, effortsFor } from "./efforts";

export function EffortPicker({
  provider,
  model,
  effort,
  onChoose,
}: {
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  onChoose: (effort: EffortLevel | null) => void;
}) {
  const options: Array<EffortLevel | null> = [null, ...effortsFor(provider, model)];
  return (
    <MenuRoot>
      <MenuTrigger
        className="rounded-md px-2 py-1 text-xs hover:bg-accent"
        title="Reasoning effort"
        aria-label="Reasoning effort"
      >
        {effortLabel(provider, effort)}
      </MenuTrigger>
      <MenuContent>
        {options.map((option) => (
          <MenuItem key={option ?? "default"} onSelect={() => onChoose(option)}>
            <Check className={option === effort ? "" : "invisible"} />
            {option === null ? "Default effort" : effortLabel(provider, option)}
          </MenuItem>
        ))}
      </MenuContent>
    </MenuRoot>
  );
}
