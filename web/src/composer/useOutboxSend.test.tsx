// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import { useOutboxSend } from "./useOutboxSend";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Props = Parameters<typeof useOutboxSend>[0];
let latest: ReturnType<typeof useOutboxSend>;
let root: Root | null = null;

function Probe(props: Props) {
  const outbox = useOutboxSend(props);
  useEffect(() => {
    latest = outbox;
  });
  return null;
}

async function render(props: Props) {
  root ??= createRoot(document.createElement("div"));
  await act(async () => root!.render(<Probe {...props} />));
}

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const entry = { id: "m-1", text: "Plan the checkout" };

describe("the first message's outbox", () => {
  it("sends a refused message again only when the user retries, however often the callbacks change", async () => {
    const sent: string[] = [];
    const admitted: string[] = [];
    // A fresh send each render, as the thread view's changes with the run's state.
    const props = (): Props => ({
      entry,
      stored: false,
      ready: true,
      running: false,
      send: async (_text, id) => {
        sent.push(id);
        throw new Error("Held");
      },
      onAdmitted: (id) => admitted.push(id),
    });
    await render(props());
    expect(latest.failure).toBe("Held");
    for (let i = 0; i < 3; i++) await render(props());
    expect(sent).toEqual(["m-1"]);

    await act(async () => latest.retry());
    expect(sent).toEqual(["m-1", "m-1"]);
    expect(latest.failure).toBe("Held");
    expect(admitted).toEqual([]);
  });

  it("waits for the thread to be ready and idle, and counts a stored message as admitted", async () => {
    const sent: string[] = [];
    const admitted: string[] = [];
    const base: Props = {
      entry,
      stored: false,
      ready: false,
      running: false,
      send: async (_text, id) => void sent.push(id),
      onAdmitted: (id) => admitted.push(id),
    };
    await render(base);
    await render({ ...base, ready: true, running: true });
    expect(sent).toEqual([]);
    await render({ ...base, ready: true });
    expect(sent).toEqual(["m-1"]);
    expect(admitted).toEqual(["m-1"]);

    await render({ ...base, entry: { id: "m-2", text: "again" }, stored: true });
    expect(sent).toEqual(["m-1"]);
    expect(admitted).toEqual(["m-1", "m-2"]);
  });
});
