import type { EffortLevel, ProviderKind, Session } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { effortsFor } from "./efforts";

export interface RunSettings {
  flowId: string | null;
  session: Session | null;
}

export const defaultSession = (provider: ProviderKind = "claude"): Session => ({
  provider,
  model: "",
  effort: null,
  fast: false,
  role: "coder",
});

// A Chat stays a Chat: no flow, and the assistant runs whatever session the change brings.
export const asChat = (next: RunSettings, current: Session | null): RunSettings => ({
  flowId: null,
  session: { ...(next.session ?? current ?? defaultSession()), role: "assistant" },
});

// Back to one agent: a Chat's assistant becomes the coder.
export function singleAgent(settings: RunSettings): RunSettings {
  const session = settings.session ?? defaultSession();
  return {
    flowId: null,
    session: session.role === "assistant" ? { ...session, role: "coder" } : session,
  };
}

// The session's model, else the provider's default from the catalogue.
export function selectedModel(session: Session, catalog: readonly ModelCatalogEntry[]): string {
  if (session.model !== "") return session.model;
  const own = catalog.filter((m) => m.provider === session.provider);
  return (own.find((m) => m.isDefault) ?? own[0])?.id ?? "";
}

export const supportsFast = (
  catalog: readonly ModelCatalogEntry[],
  provider: ProviderKind,
  model: string,
) => catalog.some((m) => m.provider === provider && m.id === model && m.fast);

interface ModelChoice {
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  fast?: boolean;
}

// A new model keeps the effort only when offered for it, and fast only when it has it.
export function chooseModel<T extends ModelChoice>(
  choice: T,
  catalog: readonly ModelCatalogEntry[],
  model: string,
  provider: ProviderKind,
): T {
  const effort =
    choice.effort !== null && effortsFor(provider, model).includes(choice.effort)
      ? choice.effort
      : null;
  const next: T = { ...choice, provider, model, effort };
  if (choice.fast !== undefined) next.fast = choice.fast && supportsFast(catalog, provider, model);
  return next;
}

export function withModel(
  session: Session,
  catalog: readonly ModelCatalogEntry[],
  model: string,
  provider?: ProviderKind,
): RunSettings {
  const kind = provider ?? catalog.find((m) => m.id === model)?.provider ?? "claude";
  return { flowId: null, session: chooseModel(session, catalog, model, kind) };
}

// Providers with no available model; none while the catalogue has not loaded.
export const unavailableProviders = (
  catalog: readonly ModelCatalogEntry[],
  providers: readonly ProviderKind[],
) =>
  catalog.length === 0
    ? []
    : providers.filter((p) => !catalog.some((m) => m.provider === p && m.available));

export const providerUnavailable = (
  catalog: readonly ModelCatalogEntry[],
  provider: ProviderKind,
) => unavailableProviders(catalog, [provider]).length > 0;
