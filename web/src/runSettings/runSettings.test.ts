import { describe, expect, it } from "vitest";

import type { ModelCatalogEntry } from "../api/pending";
import { effortLabel, effortsFor } from "./efforts";
import { modelGroups } from "./modelGroups";
import { defaultSession, providerUnavailable, selectedModel, withModel } from "./session";
import { settingsForKind } from "./threadStart";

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

describe("changing the model", () => {
  const catalog = [
    {
      id: "gpt-5.6-sol",
      provider: "codex",
      available: true,
      fast: true,
      hidden: false,
      isDefault: true,
    },
    {
      id: "opus",
      provider: "claude",
      available: true,
      fast: false,
      hidden: false,
      isDefault: false,
    },
    {
      id: "sonnet",
      provider: "claude",
      available: true,
      fast: false,
      hidden: false,
      isDefault: true,
    },
  ] as const satisfies ModelCatalogEntry[];

  it("keeps the effort only where offered and fast only where the model has it", () => {
    const claudeMax = { ...defaultSession(), effort: "max" as const, fast: true };
    expect(withModel(claudeMax, catalog, "gpt-5.6-sol").session).toMatchObject({
      provider: "codex",
      effort: null,
      fast: true,
    });
    const codexXhigh = { ...defaultSession("codex"), effort: "xhigh" as const, fast: true };
    expect(withModel(codexXhigh, catalog, "opus").session).toMatchObject({
      provider: "claude",
      effort: "xhigh",
      fast: false,
    });
    expect(withModel(codexXhigh, catalog, "typed-model", "azure").session?.provider).toBe("azure");
  });

  it("falls back to the provider's default model, and reports no provider before loading", () => {
    expect(selectedModel(defaultSession(), catalog)).toBe("sonnet");
    expect(selectedModel(defaultSession("grok"), catalog)).toBe("");
    expect(providerUnavailable([], "grok")).toBe(false);
    expect(providerUnavailable(catalog, "grok")).toBe(true);
  });
});

describe("model picker groups", () => {
  const entry = (
    id: string,
    provider: ModelCatalogEntry["provider"],
    over: Partial<ModelCatalogEntry> = {},
  ) => ({
    id,
    provider,
    available: true,
    fast: false,
    hidden: false,
    isDefault: false,
    ...over,
  });
  const catalog = [
    entry("gpt-10", "azure"),
    entry("gpt-9", "azure"),
    entry("opus", "claude", { isDefault: true }),
    entry("old", "claude", { hidden: true }),
    entry("off", "grok", { available: false }),
  ];

  it("groups by provider order, numbers in order, hidden ones apart", () => {
    const groups = modelGroups(catalog, "");
    expect(groups.providers.map((g) => [g.provider, g.entries.map((e) => e.id)])).toEqual([
      ["claude", ["opus"]],
      ["azure", ["gpt-9", "gpt-10"]],
    ]);
    expect(groups.more.map((e) => e.id)).toEqual(["old"]);
  });

  it("offers a typed id only when no entry has it", () => {
    expect(modelGroups(catalog, "GPT-9").typedFor).toEqual([]);
    expect(modelGroups(catalog, " my-deploy ").typedFor).toEqual(["claude", "azure"]);
    expect(modelGroups(catalog, "azure").providers.map((g) => g.provider)).toEqual(["azure"]);
  });
});

describe("choosing the kind of a new thread", () => {
  it("Chat runs the assistant without a flow; Build turns the assistant back into the coder", () => {
    const chat = settingsForKind("chat", { flowId: "f1", session: null });
    expect(chat).toMatchObject({ flowId: null, session: { role: "assistant" } });
    expect(settingsForKind("build", { ...chat, flowId: "f2" })).toMatchObject({
      flowId: "f2",
      session: { role: "coder" },
    });
    const planner = { flowId: "f1", session: { ...defaultSession(), role: "planner" } };
    expect(settingsForKind("product-design", planner)).toMatchObject({
      flowId: null,
      session: { role: "planner" },
    });
  });
});
