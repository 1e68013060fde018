import type { ProviderKind } from "../api/contract";
import { modelLabel } from "../models/modelLabel";
import { providerInfo } from "./providers";

export function ProviderDot({ provider }: { provider: ProviderKind }) {
  return (
    <span className={`inline-block size-1.5 shrink-0 rounded-full ${providerInfo[provider].dot}`} />
  );
}

export function ProviderBadge({ provider, model }: { provider: ProviderKind; model?: string }) {
  return (
    <span className="inline-flex items-center gap-1 rounded-full border px-1.5 py-px text-[11px] text-muted-foreground">
      <ProviderDot provider={provider} />
      {providerInfo[provider].short}
      {model ? ` · ${modelLabel(model)}` : null}
    </span>
  );
}
