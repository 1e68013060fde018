import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";
import { EffortPicker } from "./EffortPicker";
import { ModelPicker } from "./ModelPicker";
import { providerInfo } from "./providers";
import {
  defaultSession,
  providerUnavailable,
  selectedModel,
  supportsFast,
  withModel,
  type RunSettings,
} from "./session";

// The single-agent controls of the composer and the new-thread page: model, effort and fast.
export function RunControls({
  settings,
  onChange,
  onOpenSettings,
}: {
  settings: RunSettings;
  onChange: (next: RunSettings) => void;
  onOpenSettings?: () => void;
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
    </>
  );
}
