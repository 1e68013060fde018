// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import { createQueryClient } from "../../api/queryClient";
import { createViewStore, ViewStoreProvider } from "../../layout/viewStore";
import { runningThreads } from "../../runs/runningThreads";
import { TooltipProvider } from "../../ui/tooltip";
import { ProvidersSection } from "./ProvidersSection";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const status = (provider: string, label: string) => ({
  provider,
  label,
  available: false,
  detail: "No API key configured",
  models: [],
  fastModels: [],
  hiddenModels: [],
  configHint: null,
});

const config = {
  claudeBinPath: "/usr/bin/claude",
  claudeBinPathStored: true,
  openaiApiKeySet: true,
  openaiApiKeyStored: true,
  chatgptConnected: false,
  chatgptAccountEmail: null,
  chatgptPlan: null,
};

afterEach(() => {
  delete window.__VORLIK_IPC__;
  runningThreads.remove("t1");
  document.body.innerHTML = "";
});

async function show(answers: Record<string, (args: unknown) => Promise<unknown>>) {
  window.__VORLIK_IPC__ = {
    invoke: (command, args) =>
      answers[command]?.(args) ?? Promise.reject({ message: "not served" }),
    window: async () => null,
    openChannel: () => {},
  };
  const container = document.createElement("div");
  document.body.append(container);
  await act(async () => {
    createRoot(container).render(
      <QueryClientProvider client={createQueryClient()}>
        <ViewStoreProvider value={createViewStore()}>
          <TooltipProvider>
            <ProvidersSection />
          </TooltipProvider>
        </ViewStoreProvider>
      </QueryClientProvider>,
    );
  });
  return container;
}

// Lets the reads settle (a failed one is retried once, a second later).
async function until(check: () => boolean) {
  for (let waited = 0; !check() && waited < 3_000; waited += 50) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
  }
}

const served = {
  provider_statuses: async () => [
    status("claude", "Claude Code"),
    status("chatgpt", "ChatGPT"),
    status("openai", "OpenAI"),
  ],
  get_provider_config: async () => config,
};

describe("the providers section", () => {
  it("disables every field and button while a run is active, with its warning", async () => {
    runningThreads.set({ threadId: "t1", projectId: "p1", runId: null });
    const page = await show(served);
    await until(() => page.querySelectorAll("section").length === 3);
    expect(page.textContent).toContain(
      "Stop active agents before changing provider credentials, accounts, endpoints, or CLI paths.",
    );
    const controls = [...page.querySelectorAll("input, button")];
    expect(controls.map((c) => c.textContent || c.id)).toEqual([
      "provider-claude-claudeBinPath",
      "Save",
      "Remove",
      "◎ Sign in with ChatGPT",
      "provider-openai-openaiApiKey",
      "Save",
      "Remove",
    ]);
    expect(controls.every((c) => (c as HTMLInputElement).disabled)).toBe(true);
  });

  it("reads failed statuses as no providers, and leaves the cards out when the settings fail", async () => {
    const noStatuses = await show({ get_provider_config: served.get_provider_config });
    await until(() => !noStatuses.querySelector(".animate-pulse"));
    expect(noStatuses.textContent).toContain("No providers configured.");
    document.body.innerHTML = "";
    const noSettings = await show({ provider_statuses: served.provider_statuses });
    await until(() => !noSettings.querySelector(".animate-pulse"));
    expect(noSettings.querySelectorAll("section")).toHaveLength(0);
    expect(noSettings.textContent).not.toContain("Stop active agents");
  });

  it("shows ten placeholder cards while the reads load", async () => {
    const never = () => new Promise(() => {});
    const page = await show({ provider_statuses: never, get_provider_config: never });
    expect(page.querySelectorAll(".animate-pulse")).toHaveLength(10);
  });

  it("Save sends the field as it stands and leaves a field being typed in alone", async () => {
    const sent: unknown[] = [];
    let answer: (view: unknown) => void = () => {};
    const page = await show({
      provider_statuses: async () => [status("azure", "Azure OpenAI")],
      get_provider_config: async () => ({ azureBaseUrl: "", azureBaseUrlStored: false }),
      update_provider_config: (args) => {
        sent.push(args);
        return new Promise((resolve) => (answer = resolve));
      },
    });
    await until(() => page.querySelector("#provider-azure-azureBaseUrl") !== null);
    const field = page.querySelector<HTMLInputElement>("#provider-azure-azureBaseUrl")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const type = (text: string, seen = true) =>
      act(() => {
        setValue.call(field, text);
        if (seen) field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    field.focus();
    await type("http://127.0.0");
    // The last keys are in the field before the page has drawn them.
    await type("http://127.0.0.1:8080", false);
    const save = [...page.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
    await act(() => save.click());
    expect(JSON.stringify(sent)).toContain('"azureBaseUrl":"http://127.0.0.1:8080"');
    await type("http://127.0.0.1:8080/v1");
    await act(async () =>
      answer({ azureBaseUrl: "http://127.0.0.1:8080", azureBaseUrlStored: true }),
    );
    expect(field.value).toBe("http://127.0.0.1:8080/v1");
  });
});
