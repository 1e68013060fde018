import { describe, expect, it } from "vitest";

import { effortLabel, effortsFor } from "./efforts";
import { modelLabel } from "./modelLabel";

describe("model labels", () => {
  it.each([
    ["anthropic/claude-opus-4-1-20250805", "Claude Opus 4.1"],
    ["llama-3.3-70b", "Llama 3.3 70B"],
    [" gpt-oss:120b-cloud ", "GPT-OSS 120B"],
    ["gpt-oss:120b", "GPT-OSS 120B"],
    ["GPT-4o", "GPT-4o"],
    ["claude-sonnet-4-5", "Claude Sonnet 4.5"],
    ["claude-haiku-4-5-20251001", "Claude Haiku 4.5"],
    ["deepseek-v3.1", "DeepSeek V3.1"],
    ["qwen3-coder", "Qwen3 Coder"],
    ["llama-4-maverick-17b-128e-instruct-fp8", "Llama 4 Maverick"],
    ["moonshotai/kimi-k2:thinking", "Kimi K2 Thinking"],
    ["gemma-4-31b", "Gemma 4 31B"],
    ["sonnet", "Sonnet"],
  ])("%s reads %s", (id, label) => expect(modelLabel(id)).toBe(label));
});

describe("efforts", () => {
  it("offers ultra only for the one model, however it is written", () => {
    expect(effortsFor("codex", " GPT-5.6-Sol ")).toContain("ultra");
    expect(effortsFor("chatgpt", "gpt-5.6-sol")).toContain("ultra");
    expect(effortsFor("codex", "gpt-5.6-sol-pro")).not.toContain("ultra");
    expect(effortsFor("claude", "gpt-5.6-sol")).not.toContain("ultra");
    expect(effortsFor("ollama", "x")).toEqual(["low", "high"]);
  });

  it.each([
    ["ollama", "high", "thinking"],
    ["ollama", "low", "no thinking"],
    ["codex", "ultra", "Ultra"],
    ["claude", "max", "max"],
    ["azure", null, "default"],
  ] as const)("%s %s reads %s", (provider, effort, label) =>
    expect(effortLabel(provider, effort)).toBe(label),
  );
});
