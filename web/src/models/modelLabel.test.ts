import { describe, expect, it } from "vitest";

import { modelLabel } from "./modelLabel";

describe("model labels", () => {
  it.each([
    ["gpt-5.6-sol", "GPT-5.6 Sol"],
    ["  o3-mini ", "o3-mini"],
    ["openai/gpt-4o-mini", "GPT-4o Mini"],
    ["gpt-oss:120b-cloud", "GPT-OSS 120B"],
    ["gpt-oss:20b:cloud", "GPT-OSS 20B"],
    ["claude-opus-4-8", "Claude Opus 4.8"],
    ["claude-haiku-4-5-20251001", "Claude Haiku 4.5"],
    ["claude-opus-4-1", "Claude Opus 4.1"],
    ["claude-sonnet-4.5", "Claude Sonnet 4.5"],
    ["sonnet", "Sonnet"],
    ["meta-llama/llama-3.3-70b-instruct", "Llama 3.3 70B Instruct"],
    ["qwen3-coder-480b-a35b-instruct", "Qwen3 Coder 480B"],
    ["deepseek-v3.1:671b", "DeepSeek V3.1 671B"],
    ["moonshotai/kimi-k2", "Kimi K2"],
    ["gemma-3-27b-it", "Gemma 3 27B IT"],
    ["Qwen/Qwen3-235B-A22B-Instruct-2507", "Qwen3 235B"],
    ["grok-4.5", "Grok 4.5"],
    ["minimax_m2", "MiniMax M2"],
    ["anthropic/claude-opus-4-1-20250805", "Claude Opus 4.1"],
    ["llama-3.3-70b", "Llama 3.3 70B"],
  ])("%j reads %j", (id, label) => {
    expect(modelLabel(id)).toBe(label);
  });
});
