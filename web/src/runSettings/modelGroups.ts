import type { ProviderKind } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { modelLabel } from "../models/modelLabel";
import { providerInfo, providerOrder } from "./providers";

const byId = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const rank = (provider: ProviderKind) => providerOrder.indexOf(provider);

function compare(a: ModelCatalogEntry, b: ModelCatalogEntry) {
  return (
    Number(a.hidden) - Number(b.hidden) ||
    Number(b.available) - Number(a.available) ||
    Number(b.isDefault) - Number(a.isDefault) ||
    rank(a.provider) - rank(b.provider) ||
    byId.compare(a.id, b.id)
  );
}

const matches = (entry: ModelCatalogEntry, search: string) => {
  const needle = search.trim().toLowerCase();
  return (
    needle === "" ||
    [modelLabel(entry.id), entry.id, providerInfo[entry.provider].label].some((t) =>
      t.toLowerCase().includes(needle),
    )
  );
};

export interface ModelGroups {
  providers: Array<{ provider: ProviderKind; entries: ModelCatalogEntry[] }>;
  more: ModelCatalogEntry[];
  // Providers offered for a typed id that no entry has.
  typedFor: ProviderKind[];
}

export function modelGroups(catalog: readonly ModelCatalogEntry[], search: string): ModelGroups {
  const available = catalog.filter((m) => m.available).sort(compare);
  const shown = available.filter((m) => matches(m, search));
  const providers = providerOrder
    .map((provider) => ({
      provider,
      entries: shown.filter((m) => m.provider === provider && !m.hidden),
    }))
    .filter((g) => g.entries.length > 0);
  const typed = search.trim();
  const known = available.some((m) => m.id.toLowerCase() === typed.toLowerCase());
  const typedFor =
    typed === "" || known
      ? []
      : providerOrder.filter((p) => available.some((m) => m.provider === p));
  return { providers, more: shown.filter((m) => m.hidden), typedFor };
}
