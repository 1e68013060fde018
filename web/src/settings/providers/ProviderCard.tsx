import { useEffect, useRef } from "react";

import type { ProviderConfigView, ProviderStatus } from "../../api/records";
import { modelLabel } from "../../models/modelLabel";
import { Badge } from "../../ui/badge";
import { Tooltip } from "../../ui/tooltip";
import { ChatgptSignIn } from "./ChatgptSignIn";
import { ProviderFieldRow } from "./ProviderFieldRow";
import { providerFields } from "./providerFields";
import { ProviderLogo } from "./ProviderLogo";

const shownModels = 4;
// The check's own words when a command-line agent's program is not where its path points.
const cliMissing = /CLI not found$/;

function ModelBadges({ models }: { models: readonly string[] }) {
  if (models.length === 0) return null;
  const rest = models.length - shownModels;
  return (
    <div className="flex flex-wrap items-center gap-1">
      {models.slice(0, shownModels).map((id, index) => (
        <Tooltip key={`${index}-${id}`} content={id}>
          <Badge className="max-w-48 truncate">{modelLabel(id)}</Badge>
        </Tooltip>
      ))}
      {rest > 0 ? <span className="text-xs text-muted-foreground">{`+${rest} more`}</span> : null}
    </div>
  );
}

export function ProviderCard({
  status,
  config,
  locked,
  asked,
}: {
  status: ProviderStatus;
  config: ProviderConfigView;
  locked: boolean;
  // Settings was opened to mend this provider: the card comes into view with the keyboard on it.
  asked: boolean;
}) {
  const fields = providerFields[status.provider] ?? [];
  const card = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!asked) return;
    card.current?.scrollIntoView({ block: "center" });
    card.current
      ?.querySelector<HTMLElement>("input:not(:disabled), button:not(:disabled)")
      ?.focus();
  }, [asked]);
  // The ChatGPT hint points at this very card, whose sign-in is right below.
  const hint = status.provider === "chatgpt" ? null : status.configHint;
  return (
    <section
      ref={card}
      aria-label={status.label}
      data-testid={`provider-card-${status.provider}`}
      className="flex flex-col gap-3 rounded-lg border bg-card p-4 text-card-foreground"
    >
      <div className="flex flex-col gap-1">
        <div className="flex items-center gap-2">
          <ProviderLogo provider={status.provider} />
          <h3 className="text-sm font-medium">{status.label}</h3>
          <Badge tone={status.available ? "success" : "warning"}>
            {status.available ? "ready" : "not set up"}
          </Badge>
        </div>
        <p className="text-xs break-words text-muted-foreground">{status.detail}</p>
        {hint ? <p className="text-xs break-words text-warning">{hint}</p> : null}
      </div>
      {fields.map((field) => (
        <ProviderFieldRow
          key={field.key}
          provider={status.provider}
          providerLabel={status.label}
          field={field}
          config={config}
          found={!cliMissing.test(status.detail)}
          locked={locked}
        />
      ))}
      {status.provider === "chatgpt" ? <ChatgptSignIn config={config} locked={locked} /> : null}
      <ModelBadges models={status.models} />
    </section>
  );
}
