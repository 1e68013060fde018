import { describe, expect, it } from "vitest";

import type { Flow } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { effortLabel, effortsFor } from "./efforts";
import { flowProviders, isFounderFlow, offeredFlows } from "./flows";
import { modelGroups } from "./modelGroups";
import {
  asChat,
  defaultSession,
  providerUnavailable,
  selectedModel,
  singleAgent,
  unavailableProviders,
  withModel,
} from "./session";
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

describe("flows offered by thread kind", () => {
  const step = (
    role: string,
    provider: Flow["steps"][number]["provider"] = "claude",
    over = {},
  ) => ({
    id: role,
    name: role,
    provider,
    model: "",
    effort: null,
    fast: false,
    role,
    systemPrompt: "",
    maxIterations: 12,
    temperature: null,
    mode: "single",
    maxCompletionPasses: 10,
    loop: null,
    branches: [],
    ...over,
  });
  const flow = (id: string, steps: Flow["steps"]): Flow => ({
    id,
    name: id,
    description: "",
    steps,
    isBuiltin: false,
    createdAt: "",
    updatedAt: "",
  });
  const founderFanOut = flow("fan", [
    step("", "claude", {
      mode: "fan-out",
      branches: [step("icp-agent"), step("risk-agent", "codex")],
    }),
  ]);
  const mixed = flow("mixed", [step("cofounder-agent"), step("coder", "codex"), step("", "codex")]);
  const empty = flow("empty", [step("")]);

  it("a founder flow names only founder roles, a fan-out through its branches", () => {
    expect(isFounderFlow(founderFanOut)).toBe(true);
    expect(isFounderFlow(mixed)).toBe(false);
    expect(isFounderFlow(empty)).toBe(false);
    expect(offeredFlows([founderFanOut, mixed, empty], true).map((f) => f.id)).toEqual(["fan"]);
    expect(offeredFlows([founderFanOut, mixed, empty], false).map((f) => f.id)).toEqual([
      "mixed",
      "empty",
    ]);
  });

  it("lists each provider of the top-level steps once, in step order", () => {
    expect(flowProviders(mixed)).toEqual(["claude", "codex"]);
    expect(unavailableProviders([], ["claude"])).toEqual([]);
  });
});

describe("leaving a Chat or a flow", () => {
  it("a Chat keeps the assistant and no flow; single mode turns the assistant into the coder", () => {
    const assistant = { ...defaultSession(), role: "assistant" };
    expect(asChat({ flowId: "f", session: null }, assistant)).toEqual({
      flowId: null,
      session: assistant,
    });
    expect(singleAgent({ flowId: "f", session: assistant })).toEqual({
      flowId: null,
      session: defaultSession(),
    });
  });
});
