import type { Agent, EffortLevel, ProviderKind } from "../api/contract";
import { leadingInteger } from "../runSettings/leadingInteger";

// The providers a template can run on; the commands refuse every other.
export const agentProviders: readonly ProviderKind[] = ["ollama", "codex", "claude"];

// Number fields hold what the user typed.
export interface AgentForm {
  name: string;
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  role: string;
  systemPrompt: string;
  maxIterations: string;
  temperature: string;
}

export type AgentInput = Omit<Agent, "id" | "isBuiltin" | "createdAt" | "updatedAt">;

export const newAgentForm = (): AgentForm => ({
  name: "",
  provider: "claude",
  model: "",
  effort: null,
  role: "",
  systemPrompt: "",
  maxIterations: "10",
  temperature: "",
});

export const agentForm = (agent: Agent): AgentForm => ({
  name: agent.name,
  provider: agent.provider,
  model: agent.model,
  effort: agent.effort,
  role: agent.role,
  systemPrompt: agent.systemPrompt,
  maxIterations: String(agent.maxIterations),
  temperature: agent.temperature === null ? "" : String(agent.temperature),
});

// What a save sends, or the toast that stops it.
export function agentInput(form: AgentForm): { input: AgentInput } | { error: string } {
  const name = form.name.trim();
  const model = form.model.trim();
  if (name === "") return { error: "Name is required" };
  if (model === "") return { error: "Model is required" };
  const typed = form.temperature.trim();
  const temperature = typed === "" ? null : Number(typed);
  if (temperature !== null && !(temperature >= 0 && temperature <= 2))
    return { error: "Temperature must be between 0 and 2" };
  const iterations = Math.min(100, Math.max(1, leadingInteger(form.maxIterations) ?? 10));
  return {
    input: {
      name,
      provider: form.provider,
      model,
      effort: form.effort,
      role: form.role.trim(),
      systemPrompt: form.systemPrompt,
      maxIterations: iterations,
      temperature,
    },
  };
}
