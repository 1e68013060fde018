import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";
import { ScreenColumn } from "../sidebar/ScreenColumn";
import { useNarrow } from "../ui/useNarrow";
import { settingsSections, type SectionId } from "./sections";

// The screen's left column, in the sidebar's place and at its width.
export function SettingsNav({
  active,
  width,
  onSelect,
  onBack,
  onResize,
}: {
  active: SectionId;
  width: number;
  onSelect: (id: SectionId) => void;
  onBack: () => void;
  onResize: (width: number) => void;
}) {
  const narrow = useNarrow();
  const version = useQuery(queries.info()).data?.version;
  return (
    <ScreenColumn label="Settings sections" width={width} onBack={onBack} onResize={onResize}>
      <nav className="flex flex-1 flex-col gap-0.5 px-2 pt-2">
        {settingsSections.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            // Entering Settings puts the keyboard on the section shown, not on the page's body.
            autoFocus={id === active}
            aria-current={id === active ? "page" : undefined}
            onClick={() => onSelect(id)}
            className={`relative flex h-8 items-center gap-2 rounded-md px-2 text-sm hover:bg-sidebar-accent ${id === active ? "kpw-active-item bg-sidebar-accent font-medium" : ""}`}
          >
            <Icon aria-hidden className="size-4 text-muted-foreground" />
            {label}
          </button>
        ))}
      </nav>
      {version !== undefined && !narrow ? (
        <footer className="px-4 py-3 text-xs text-muted-foreground">{`vorlik · v${version}`}</footer>
      ) : null}
    </ScreenColumn>
  );
}
