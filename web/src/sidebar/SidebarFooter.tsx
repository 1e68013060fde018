import { useMutation, useQuery } from "@tanstack/react-query";
import { Bot, Monitor, Moon, Settings, Sun, Workflow } from "lucide-react";

import { api } from "../api/client";
import { errorText } from "../api/changes";
import { queries } from "../api/queries";
import { useView, useViewStore } from "../layout/viewStore";
import { useAnyRunning } from "../runs/runningThreads";
import { nextThemeSetting, useTheme } from "../theme/theme";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { Tooltip } from "../ui/tooltip";

export function updateButtonText(
  version: string,
  state: { anyRunning: boolean; installing: boolean; failure: string | null },
): string {
  if (state.anyRunning) return `Update ready (v${version}) — stop active runs first`;
  if (state.installing) return "Updating…";
  if (state.failure !== null) return `Update failed: ${state.failure}`;
  return `Update ready (v${version}) — restart`;
}

// Polled while the sidebar is on the page, collapsed or not; drawn only when expanded.
function UpdateButton({ anyRunning, hidden }: { anyRunning: boolean; hidden: boolean }) {
  const update = useQuery(queries.update());
  const install = useMutation({ mutationFn: api.updateInstall });
  if (!update.data || hidden) return null;
  const disabled = install.isPending || anyRunning;
  const text = updateButtonText(update.data.version, {
    anyRunning,
    installing: install.isPending,
    failure: install.isError ? errorText(install.error, "Unexpected error") : null,
  });
  return (
    <Tooltip content={disabled ? "Stop active agent runs before restarting Vorlik" : null}>
      <span className="w-full">
        <Button
          variant="intent"
          size="sm"
          className="w-full"
          disabled={disabled}
          onClick={() => install.mutate()}
        >
          <span className="truncate">{text}</span>
        </Button>
      </span>
    </Tooltip>
  );
}

const themeIcons = { dark: <Moon />, light: <Sun />, system: <Monitor /> };

function ThemeToggle() {
  const { theme, setTheme } = useTheme();
  return (
    <Tooltip content={`Theme: ${theme}`}>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Toggle theme"
        onClick={() => setTheme(nextThemeSetting(theme))}
      >
        {themeIcons[theme]}
      </Button>
    </Tooltip>
  );
}

export function SidebarFooter({ collapsed }: { collapsed: boolean }) {
  const view = useViewStore();
  const anyRunning = useAnyRunning();
  const showArchived = useView((s) => s.showArchived);
  return (
    <footer className="flex flex-col gap-1.5 border-t border-sidebar-border p-2">
      <UpdateButton anyRunning={anyRunning} hidden={collapsed} />
      <div className={`flex items-center gap-0.5 ${collapsed ? "flex-col" : ""}`}>
        {collapsed ? null : (
          <Button
            variant="ghost"
            size="sm"
            className="mr-auto text-muted-foreground"
            onClick={view.toggleArchived}
          >
            {showArchived ? "Hide archived" : "Show archived"}
          </Button>
        )}
        <IconAction label="Agents" icon={<Bot />} onClick={() => view.openDialog("agents")} />
        <IconAction label="Flows" icon={<Workflow />} onClick={() => view.showScreen("flows")} />
        <IconAction
          label="Settings"
          icon={<Settings />}
          onClick={() => view.showScreen("settings")}
        />
        <ThemeToggle />
      </div>
    </footer>
  );
}
