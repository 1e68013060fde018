import { describe, expect, it } from "vitest";

import type { ProviderConfigView } from "../../api/records";
import { fieldState, providerFields, savePatch, secretConfigured } from "./providerFields";

const view = (over: Partial<ProviderConfigView> = {}) =>
  ({
    claudeBinPath: "/usr/bin/claude",
    claudeBinPathStored: false,
    anthropicBaseUrl: "https://api.anthropic.com",
    anthropicBaseUrlStored: false,
    azureBaseUrl: "",
    azureBaseUrlStored: false,
    openaiApiKeySet: false,
    openaiApiKeyStored: false,
    ...over,
  }) as ProviderConfigView;

const field = (key: string) =>
  Object.values(providerFields)
    .flat()
    .find((f) => f?.key === key)!;

describe("a field's state from the settings view", () => {
  it.each([
    ["claudeBinPath", {}, "auto-detected: /usr/bin/claude", "", false],
    ["claudeBinPath", { claudeBinPathStored: true }, "", "/usr/bin/claude", true],
    ["anthropicBaseUrl", {}, "default: https://api.anthropic.com", "", false],
    [
      "anthropicBaseUrl",
      { anthropicBaseUrl: "http://x", anthropicBaseUrlStored: true },
      "default: https://api.anthropic.com",
      "http://x",
      true,
    ],
    ["azureBaseUrl", {}, "https://your-resource.openai.azure.com/openai/v1", "", false],
    ["azureBaseUrl", { azureBaseUrl: "https://env.example" }, "https://env.example", "", false],
    ["openaiApiKey", {}, "not set", "", false],
    // A key from the environment is in effect but not stored: no Remove.
    ["openaiApiKey", { openaiApiKeySet: true }, secretConfigured, "", false],
    [
      "openaiApiKey",
      { openaiApiKeySet: true, openaiApiKeyStored: true },
      secretConfigured,
      "",
      true,
    ],
  ] as const)("%s with %j", (key, over, placeholder, current, stored) => {
    expect(fieldState(view(over), field(key))).toMatchObject({ placeholder, current, stored });
  });

  it("calls a command-line path auto-detected only when its provider found it", () => {
    expect(fieldState(view(), field("claudeBinPath"), false).placeholder).toBe(
      "not found at /usr/bin/claude",
    );
    expect(fieldState(view({ claudeBinPath: "" }), field("claudeBinPath"), false).placeholder).toBe(
      "not found",
    );
  });
});

describe("the patch a Save sends", () => {
  it.each([
    ["openaiApiKey", "  sk-1  ", { openaiApiKey: "sk-1" }],
    ["openaiApiKey", "   ", null],
    ["claudeBinPath", " /opt/claude ", { claudeBinPath: "/opt/claude" }],
    ["claudeBinPath", "", { claudeBinPath: null }],
  ] as const)("%s typed as %j", (key, input, patch) => {
    expect(savePatch(field(key), input)).toEqual(patch);
  });
});
