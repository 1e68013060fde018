import { Bot, Check, ChevronDown, Workflow } from "lucide-react";
import { Fragment } from "react";

import type { Flow, ProviderKind } from "../api/contract";
import { MenuContent, MenuItem, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/menu";
import { ProviderBadge } from "./ProviderBadge";
import { providerInfo } from "./providers";

const toggleClass = (pressed: boolean) =>
  `flex size-7 items-center justify-center rounded-full [&_svg]:size-3.5 ${pressed ? "bg-intent-soft text-intent-ink" : "text-muted-foreground hover:bg-accent"}`;

export function ModeToggle({
  flowMode,
  onSingle,
  onFlow,
}: {
  flowMode: boolean;
  onSingle: () => void;
  onFlow: () => void;
}) {
  return (
    <span className="flex items-center rounded-full border p-0.5">
      <button
        type="button"
        aria-label="Single agent mode"
        title="Single agent"
        aria-pressed={!flowMode}
        className={toggleClass(!flowMode)}
        onClick={onSingle}
      >
        <Bot />
      </button>
      <button
        type="button"
        aria-label="Flow mode"
        title="Flow"
        aria-pressed={flowMode}
        className={toggleClass(flowMode)}
        onClick={onFlow}
      >
        <Workflow />
      </button>
    </span>
  );
}

export function FlowPicker({
  flows,
  current,
  onChoose,
  onManage,
}: {
  flows: readonly Flow[];
  current: Flow | undefined;
  onChoose: (id: string) => void;
  onManage: () => void;
}) {
  return (
    <MenuRoot>
      <MenuTrigger
        className="flex items-center gap-1.5 rounded-md px-2 py-1 text-xs hover:bg-accent"
        aria-label="Flow"
      >
        <Workflow className="size-3.5" />
        {current?.name ?? "Select flow"}
        <ChevronDown className="size-3 text-muted-foreground" />
      </MenuTrigger>
      <MenuContent>
        <MenuLabel>Flows</MenuLabel>
        {flows.map((flow) => (
          <MenuItem key={flow.id} onSelect={() => onChoose(flow.id)}>
            <Check className={flow.id === current?.id ? "" : "invisible"} />
            {flow.name}
          </MenuItem>
        ))}
        <MenuSeparator />
        <MenuItem onSelect={onManage}>Manage flows…</MenuItem>
      </MenuContent>
    </MenuRoot>
  );
}

const shownProviders = 5;

// The providers a flow runs on, in step order, with those not set up marked.
export function FlowProviders({
  providers,
  unavailable,
}: {
  providers: readonly ProviderKind[];
  unavailable: readonly ProviderKind[];
}) {
  return (
    <span className="flex items-center gap-1" data-testid="flow-providers">
      {providers.slice(0, shownProviders).map((p, i) => (
        <Fragment key={p}>
          {i > 0 ? <span className="text-xs text-muted-foreground">→</span> : null}
          <span className={`relative ${unavailable.includes(p) ? "opacity-50" : ""}`}>
            <ProviderBadge provider={p} />
            {unavailable.includes(p) ? (
              <span className="absolute -top-0.5 -right-0.5 size-1.5 rounded-full bg-amber-500" />
            ) : null}
          </span>
        </Fragment>
      ))}
      {unavailable.length > 0 ? (
        <span
          className="text-[11px] text-amber-700 dark:text-amber-400"
          title="This flow uses providers that aren't configured. Set them up in Settings → Providers, or edit the flow to use different providers."
        >
          {unavailable.map((p) => providerInfo[p].short).join(", ")} not set up
        </span>
      ) : null}
    </span>
  );
}
