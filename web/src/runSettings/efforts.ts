import type { EffortLevel, ProviderKind } from "../api/contract";

// The model that alone offers the `ultra` effort.
const ultraModel = "gpt-5.6-sol";

export function effortsFor(provider: ProviderKind, model: string): EffortLevel[] {
  switch (provider) {
    case "claude":
    case "anthropic":
      return ["low", "medium", "high", "xhigh", "max"];
    case "codex":
    case "chatgpt":
      return model.trim().toLowerCase() === ultraModel
        ? ["low", "medium", "high", "xhigh", "ultra"]
        : ["low", "medium", "high", "xhigh"];
    case "ollama":
      return ["low", "high"];
    default:
      return ["low", "medium", "high"];
  }
}

export function effortLabel(provider: ProviderKind, effort: EffortLevel | null): string {
  if (effort === null) return "default";
  if (provider === "ollama") return effort === "low" ? "no thinking" : "thinking";
  return effort === "ultra" ? "Ultra" : effort;
}
