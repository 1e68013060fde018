import { Check, ChevronDown } from "lucide-react";

import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/menu";

export interface Choice {
  id: string;
  name: string;
  description?: string;
}

// A small trigger naming the current choice, over a menu of choices with their descriptions.
export function ChoicePicker({
  title,
  current,
  currentName,
  choices,
  onChoose,
}: {
  title: string;
  current: string;
  currentName: string;
  choices: readonly Choice[];
  onChoose: (id: string) => void;
}) {
  return (
    <MenuRoot>
      <MenuTrigger
        className="flex items-center gap-1 rounded-md px-2 py-1 text-xs hover:bg-accent"
        title={title}
        aria-label={title}
      >
        {currentName}
        <ChevronDown className="size-3 text-muted-foreground" />
      </MenuTrigger>
      <MenuContent>
        <div className="max-w-80">
          {choices.map((choice) => (
            <MenuItem key={choice.id} onSelect={() => onChoose(choice.id)}>
              <Check
                className={`shrink-0 self-start ${choice.id === current ? "" : "invisible"}`}
              />
              <span className="flex flex-col gap-0.5">
                <span className="font-medium">{choice.name}</span>
                {choice.description ? (
                  <span className="text-muted-foreground">{choice.description}</span>
                ) : null}
              </span>
            </MenuItem>
          ))}
        </div>
      </MenuContent>
    </MenuRoot>
  );
}
