import type { ProviderConfigView, ProviderKind } from "../../api/records";

export type FieldKey =
  | "claudeBinPath"
  | "codexBinPath"
  | "anthropicApiKey"
  | "anthropicBaseUrl"
  | "openaiApiKey"
  | "azureBaseUrl"
  | "azureApiKey"
  | "grokApiKey"
  | "ollamaApiKey"
  | "openrouterApiKey"
  | "huggingfaceApiKey"
  | "cerebrasApiKey";

export interface ProviderField {
  key: FieldKey;
  label: string;
  secret: boolean;
}

const field = (key: FieldKey, label: string, secret = false): ProviderField => ({
  key,
  label,
  secret,
});

// The fields of each provider's card, in the order they are shown.
export const providerFields: Partial<Record<ProviderKind, readonly ProviderField[]>> = {
  claude: [field("claudeBinPath", "Claude Code CLI path")],
  codex: [field("codexBinPath", "Codex CLI path")],
  anthropic: [
    field("anthropicApiKey", "Anthropic API key", true),
    field("anthropicBaseUrl", "Base URL (optional)"),
  ],
  openai: [field("openaiApiKey", "OpenAI API key", true)],
  azure: [
    field("azureBaseUrl", "Endpoint URL"),
    field("azureApiKey", "Azure OpenAI API key", true),
  ],
  grok: [field("grokApiKey", "xAI API key", true)],
  ollama: [field("ollamaApiKey", "Ollama Cloud API key", true)],
  openrouter: [field("openrouterApiKey", "OpenRouter API key", true)],
  huggingface: [field("huggingfaceApiKey", "Hugging Face access token", true)],
  cerebras: [field("cerebrasApiKey", "Cerebras API key", true)],
};

export const anthropicDefaultBaseUrl = "https://api.anthropic.com";
export const azureExampleEndpoint = "https://your-resource.openai.azure.com/openai/v1";
export const secretConfigured = "configured — enter a new key to replace";

export interface FieldState {
  stored: boolean;
  placeholder: string;
  // What the input starts with; a secret never has one.
  current: string;
  // A key that comes from the environment is in effect without being stored.
  set: boolean;
}

const flag = (config: ProviderConfigView, name: string) =>
  (config as unknown as Record<string, unknown>)[name] === true;

// What the settings view says about one field: stored or not, its placeholder and its value.
// A command-line path that its provider's check did not find is not called auto-detected.
export function fieldState(
  config: ProviderConfigView,
  { key, secret }: ProviderField,
  found = true,
): FieldState {
  const stored = flag(config, `${key}Stored`);
  if (secret) {
    const set = flag(config, `${key}Set`);
    return { stored, set, placeholder: set ? secretConfigured : "not set", current: "" };
  }
  const effective = (config as unknown as Record<string, unknown>)[key];
  const value = typeof effective === "string" ? effective : "";
  const placeholder =
    key === "anthropicBaseUrl"
      ? `default: ${anthropicDefaultBaseUrl}`
      : key === "azureBaseUrl"
        ? value || azureExampleEndpoint
        : stored
          ? ""
          : found
            ? `auto-detected: ${value}`
            : value
              ? `not found at ${value}`
              : "not found";
  return { stored, set: stored, placeholder, current: stored ? value : "" };
}

// The patch a Save sends, or nothing when a secret has no text yet.
export function savePatch(
  { key, secret }: ProviderField,
  input: string,
): Record<string, string | null> | null {
  const value = input.trim();
  if (value === "") return secret ? null : { [key]: null };
  return { [key]: value };
}
