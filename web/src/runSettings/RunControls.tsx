import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";

import { queries } from "../api/queries";
import { ChoicePicker } from "./ChoicePicker";
import { EffortPicker } from "./EffortPicker";
import { flowProviders, offeredFlows } from "./flows";
import { FlowPicker, FlowProviders, ModeToggle } from "./FlowControls";
import { ModelPicker } from "./ModelPicker";
import { providerInfo } from "./providers";
import { buildRoles, personaName, personas, roleName } from "./roles";
import {
  defaultSession,
  providerUnavailable,
  selectedModel,
  singleAgent,
  supportsFast,
  unavailableProviders,
  withModel,
  type RunSettings,
} from "./session";
import type { ConversationKind } from "./threadKind";

function SingleAgentControls({
  kind,
  settings,
  onChange,
  onOpenSettings,
  persona,
  onPersona,
}: {
  kind: ConversationKind;
  settings: RunSettings;
  onChange: (next: RunSettings) => void;
  onOpenSettings?: () => void;
  persona: string;
  onPersona: (id: string) => void;
}) {
  const catalog = useQuery(queries.models()).data ?? [];
  const session = settings.session ?? defaultSession();
  const model = selectedModel(session, catalog);
  const change = (patch: Partial<typeof session>) =>
    onChange({ flowId: null, session: { ...session, ...patch } });
  return (
    <>
      <ModelPicker
        compact
        value={model}
        provider={session.provider}
        catalog={catalog}
        onChoose={(id, provider) => onChange(withModel(session, catalog, id, provider))}
        onOpenSettings={onOpenSettings}
      />
      {providerUnavailable(catalog, session.provider) ? (
        <span
          className="rounded-full bg-amber-500/15 px-1.5 py-px text-[11px] text-amber-700 dark:text-amber-400"
          title="This provider isn't configured. Set it up in Settings → Providers, or pick a different model."
        >
          {providerInfo[session.provider].short} not set up
        </span>
      ) : null}
      <EffortPicker
        provider={session.provider}
        model={model}
        effort={session.effort}
        onChoose={(effort) => change({ effort })}
      />
      {supportsFast(catalog, session.provider, model) ? (
        <button
          type="button"
          aria-pressed={session.fast}
          title="Fast service tier"
          onClick={() => change({ fast: !session.fast })}
          className={`rounded-full border px-2 py-0.5 text-[11px] ${session.fast ? "border-amber-500 text-amber-600" : "text-muted-foreground"}`}
        >
          Fast
        </button>
      ) : null}
      {kind === "product-design" ? (
        <ChoicePicker
          title="Persona"
          current={persona}
          currentName={personaName(persona)}
          choices={personas}
          onChoose={onPersona}
        />
      ) : kind === "build" ? (
        <ChoicePicker
          title="Agent role"
          current={session.role}
          currentName={roleName(session.role)}
          choices={buildRoles}
          onChoose={(role) => change({ role })}
        />
      ) : null}
    </>
  );
}

// The controls row of the composer and the new-thread page: how the next run is set, with the
// caller's attachments in `slot`.
export function RunControls({
  kind,
  settings,
  onChange,
  onOpenSettings,
  onOpenFlows,
  persona,
  onPersona,
  slot,
}: {
  kind: ConversationKind;
  settings: RunSettings;
  onChange: (next: RunSettings) => void;
  onOpenSettings?: () => void;
  onOpenFlows: () => void;
  persona: string;
  onPersona: (id: string) => void;
  slot?: ReactNode;
}) {
  const catalog = useQuery(queries.models()).data ?? [];
  const allFlows = useQuery(queries.flows()).data;
  const withFlows = kind === "build" || kind === "founder";
  const flows = withFlows ? offeredFlows(allFlows ?? [], kind === "founder") : [];
  const flow = flows.find((f) => f.id === settings.flowId);
  const chooseFlowMode = () => {
    if (flow) return;
    if (flows[0]) onChange({ flowId: flows[0].id, session: settings.session });
    else onOpenFlows();
  };
  const providers = flow ? flowProviders(flow) : [];
  return (
    <>
      {withFlows ? (
        <ModeToggle
          flowMode={settings.flowId !== null}
          onSingle={() => settings.flowId !== null && onChange(singleAgent(settings))}
          onFlow={chooseFlowMode}
        />
      ) : null}
      {slot}
      {flow ? (
        <>
          <FlowPicker
            flows={flows}
            current={flow}
            onChoose={(id) => onChange({ flowId: id, session: settings.session })}
            onManage={onOpenFlows}
          />
          <FlowProviders
            providers={providers}
            unavailable={unavailableProviders(catalog, providers)}
          />
        </>
      ) : (
        <SingleAgentControls
          kind={kind}
          settings={settings}
          onChange={onChange}
          onOpenSettings={onOpenSettings}
          persona={persona}
          onPersona={onPersona}
        />
      )}
    </>
  );
}
