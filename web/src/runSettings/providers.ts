import type { ProviderKind } from "../api/contract";

// The front end's order of providers in lists, groups and sorting.
export const providerOrder: readonly ProviderKind[] = [
  "claude",
  "codex",
  "chatgpt",
  "anthropic",
  "openai",
  "azure",
  "grok",
  "ollama",
  "openrouter",
  "huggingface",
  "cerebras",
];

export const providerInfo: Record<ProviderKind, { label: string; short: string; dot: string }> = {
  claude: { label: "Claude Code", short: "Claude", dot: "bg-orange-500" },
  codex: { label: "Codex", short: "Codex", dot: "bg-sky-500" },
  chatgpt: { label: "ChatGPT", short: "ChatGPT", dot: "bg-emerald-500" },
  ollama: { label: "Ollama Cloud", short: "Ollama", dot: "bg-violet-500" },
  openrouter: { label: "OpenRouter", short: "OpenRouter", dot: "bg-cyan-500" },
  huggingface: { label: "Hugging Face", short: "HF", dot: "bg-amber-500" },
  cerebras: { label: "Cerebras", short: "Cerebras", dot: "bg-rose-500" },
  anthropic: { label: "Anthropic", short: "Anthropic", dot: "bg-red-500" },
  openai: { label: "OpenAI", short: "OpenAI", dot: "bg-teal-500" },
  azure: { label: "Azure OpenAI", short: "Azure", dot: "bg-blue-500" },
  grok: { label: "Grok", short: "Grok", dot: "bg-[var(--vorlik-steel)]" },
};
