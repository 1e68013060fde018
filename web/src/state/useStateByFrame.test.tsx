// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createStore } from "./store";
import { useStateByFrame } from "./useStateByFrame";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      "setTimeout",
      "clearTimeout",
      "requestAnimationFrame",
      "cancelAnimationFrame",
      "performance",
    ],
  });
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

async function shown() {
  const store = createStore({ text: "start" });
  function View() {
    return <p>{useStateByFrame(store).text}</p>;
  }
  const container = document.createElement("div");
  document.body.append(container);
  await act(async () => createRoot(container).render(<View />));
  return { store, text: () => container.textContent };
}

// Runs the timers due within `ms` and the drawing they bring.
const pass = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

describe("state taken by frame", () => {
  it("takes a change after a quiet spell in the next task, without waiting for a frame", async () => {
    const view = await shown();
    await pass(100);
    view.store.set({ text: "history" });
    expect(view.text()).toBe("start");
    await pass(0);
    expect(view.text()).toBe("history");
  });

  it("takes the changes that follow within a frame once, the latest, at the next frame", async () => {
    const view = await shown();
    await pass(100);
    view.store.set({ text: "first words" });
    await pass(0);
    view.store.set({ text: "more" });
    view.store.set({ text: "more words" });
    await pass(0);
    expect(view.text()).toBe("first words");
    await pass(16);
    expect(view.text()).toBe("more words");
  });
});
