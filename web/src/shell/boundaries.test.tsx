// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

import { isDragTarget } from "../boot/windowEffects";
import { runningThreads } from "../runs/runningThreads";
import { updateButtonText } from "../sidebar/SidebarFooter";
import { AppErrorBoundary, ConversationBoundary } from "./boundaries";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  runningThreads.remove("t1");
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function Conversation({ id }: { id: string }) {
  if (id === "broken") throw new Error("bad message shape");
  return <p>conversation {id}</p>;
}

async function render(node: React.ReactNode) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(node));
  return { container, rerender: (next: React.ReactNode) => act(async () => root.render(next)) };
}

describe("error boundaries", () => {
  it("logs the fault and offers to stop runs only while one is believed active", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const page = await render(
      <AppErrorBoundary>
        <Conversation id="broken" />
      </AppErrorBoundary>,
    );
    expect(page.container.querySelector("h1")?.textContent).toBe("Vorlik hit a display error");
    expect(page.container.textContent).toContain("bad message shape");
    expect(page.container.textContent).not.toContain("Stop active runs");
    expect(log).toHaveBeenCalledWith(
      "[vorlik] UI boundary caught an error",
      expect.any(Error),
      expect.any(String),
    );
    await act(async () => runningThreads.set({ threadId: "t1", projectId: "p1", runId: null }));
    expect(page.container.textContent).toContain("Stop active runs");
  });

  it("shows the next thread normally after a fault in one conversation", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const view = (id: string) => (
      <ConversationBoundary threadId={id}>
        <Conversation id={id} />
      </ConversationBoundary>
    );
    const page = await render(view("broken"));
    expect(page.container.querySelector("h1")?.textContent).toBe(
      "This conversation could not be displayed",
    );
    await page.rerender(view("t2"));
    expect(page.container.textContent).toBe("conversation t2");
  });
});

describe("window dragging", () => {
  it("starts only on the empty parts of headers and drag regions", () => {
    document.body.innerHTML = `
      <header class="kpw-header"><span id="title">T</span><button id="btn"><svg id="icon"></svg></button>
        <div role="combobox" id="combo"></div><div class="app-no-drag"><span id="nodrag"></span></div></header>
      <div class="drag-region"><span id="region"></span></div><main><span id="body"></span></main>`;
    const at = (id: string) => isDragTarget(document.getElementById(id));
    expect([at("title"), at("region")]).toEqual([true, true]);
    expect([at("btn"), at("icon"), at("combo"), at("nodrag"), at("body")]).toEqual([
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});

describe("the update button", () => {
  it.each([
    [
      { anyRunning: true, installing: false, failure: null },
      "Update ready (v1.2.0) — stop active runs first",
    ],
    [{ anyRunning: false, installing: true, failure: null }, "Updating…"],
    [{ anyRunning: false, installing: false, failure: "disk full" }, "Update failed: disk full"],
    [{ anyRunning: false, installing: false, failure: null }, "Update ready (v1.2.0) — restart"],
  ])("%j", (state, text) => {
    expect(updateButtonText("1.2.0", state)).toBe(text);
  });
});
