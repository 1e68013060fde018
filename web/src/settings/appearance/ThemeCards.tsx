import { Monitor, Moon, Sun } from "lucide-react";

import { useTheme, type ThemeSetting } from "../../theme/theme";
import { ChoiceCard, ChoiceHeading } from "./ChoiceCard";

const themes = [
  { id: "light", label: "Light", icon: Sun },
  { id: "dark", label: "Dark", icon: Moon },
  { id: "system", label: "System", icon: Monitor },
] as const satisfies readonly { id: ThemeSetting; label: string; icon: unknown }[];

export function ThemeCards() {
  const { theme, resolvedTheme, setTheme } = useTheme();
  return (
    <section className="flex flex-col gap-3">
      <ChoiceHeading>App theme</ChoiceHeading>
      <div className="grid grid-cols-3 gap-3">
        {themes.map(({ id, label, icon: Icon }) => (
          <ChoiceCard key={id} label={label} chosen={theme === id} onChoose={() => setTheme(id)}>
            <Icon aria-hidden className="size-5 text-muted-foreground" />
            <span className="font-medium">{label}</span>
          </ChoiceCard>
        ))}
      </div>
      <p className="text-xs text-muted-foreground">
        {`Currently using ${resolvedTheme} mode${theme === "system" ? " (following your system)." : "."}`}
      </p>
    </section>
  );
}
