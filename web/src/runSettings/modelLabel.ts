// Labels the wording rule below would not give.
const labels: Readonly<Record<string, string>> = {
  "gpt-5.6-sol": "GPT-5.6 Sol",
  "gpt-5.6-sol-pro": "GPT-5.6 Sol Pro",
  "gpt-5.6-terra": "GPT-5.6 Terra",
  "gpt-5.6-luna": "GPT-5.6 Luna",
  "gpt-5.5": "GPT-5.5",
  "gpt-5.4": "GPT-5.4",
  "gpt-5.4-mini": "GPT-5.4 Mini",
  "gpt-5.4-nano": "GPT-5.4 Nano",
  "gpt-5.3-codex-spark": "GPT-5.3 Codex Spark",
  "gpt-5.2": "GPT-5.2",
  "gpt-5.1": "GPT-5.1",
  "gpt-5": "GPT-5",
  "gpt-5-mini": "GPT-5 Mini",
  "gpt-5-nano": "GPT-5 Nano",
  "gpt-4.1": "GPT-4.1",
  "gpt-4.1-mini": "GPT-4.1 Mini",
  "gpt-4.1-nano": "GPT-4.1 Nano",
  "gpt-4o": "GPT-4o",
  "gpt-4o-mini": "GPT-4o Mini",
  o3: "o3",
  "o3-mini": "o3-mini",
  "o4-mini": "o4-mini",
  "model-router": "Model Router (Azure)",
  "gpt-oss-120b": "GPT-OSS 120B",
  "gpt-oss:120b": "GPT-OSS 120B",
  "gpt-oss-20b": "GPT-OSS 20B",
  "gpt-oss:20b": "GPT-OSS 20B",
  "grok-build-0.1": "Grok Build",
  "zai-glm-4.7": "GLM-4.7",
  "gemma4:31b": "Gemma 4 31B",
  "glm-5.1": "GLM-5.1",
  "glm-5.2": "GLM-5.2",
  "glm-4.6": "GLM-4.6",
  "deepseek-chat-v3.1": "DeepSeek V3.1",
  "llama-4-maverick-17b-128e-instruct-fp8": "Llama 4 Maverick",
  "mistral-large-2512": "Mistral Large 3",
  "kimi-k2-instruct": "Kimi K2",
  "qwen3-coder-480b-a35b-instruct": "Qwen3 Coder 480B",
  "qwen3-235b-a22b-instruct-2507": "Qwen3 235B",
};

const words: Readonly<Record<string, string>> = {
  gpt: "GPT",
  oss: "OSS",
  glm: "GLM",
  deepseek: "DeepSeek",
  minimax: "MiniMax",
  moonshotai: "Moonshot AI",
  xai: "xAI",
  llama: "Llama",
  qwen: "Qwen",
  fp8: "FP8",
  it: "IT",
};

function word(part: string): string {
  const lower = part.toLowerCase();
  if (lower in words) return words[lower];
  if (/^a?\d+(\.\d+)?[bkm]$/i.test(part)) return part.toUpperCase();
  if (/^\d/.test(part)) return part;
  if (/^v\d/i.test(part)) return "V" + part.slice(1);
  return part.charAt(0).toUpperCase() + part.slice(1);
}

function claudeLabel(id: string): string {
  const joined: string[] = [];
  for (const part of id.split("-")) {
    const previous = joined.at(-1);
    if (previous !== undefined && /\d$/.test(previous) && /^\d+$/.test(part))
      joined[joined.length - 1] = `${previous}.${part}`;
    else joined.push(word(part));
  }
  return joined.join(" ");
}

export function modelLabel(id: string): string {
  const bare = id
    .trim()
    .replace(/^[A-Za-z0-9_.-]+\//, "")
    .replace(/(:cloud|-cloud)$/, "")
    .replace(/-\d{8}$/, "");
  const lower = bare.toLowerCase();
  if (lower in labels) return labels[lower];
  if (lower.startsWith("claude-")) return claudeLabel(bare);
  return bare
    .split(":")
    .flatMap((piece) => piece.split(/[-_]/))
    .filter((part) => part !== "")
    .map(word)
    .join(" ");
}
