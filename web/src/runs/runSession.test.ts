import { afterEach, describe, expect, it, vi } from "vitest";

import type { RunEvent } from "../api/contract";
import { deliverPackets } from "../ipc/channel";
import { installFakeTransport, type Handler } from "../test/fakeTransport";
import { runningThreads } from "./runningThreads";
import { createRunSession } from "./runSession";

afterEach(() => {
  runningThreads.remove("t1");
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function session(handler: Handler) {
  const fake = installFakeTransport(handler);
  const reread = vi.fn();
  const s = createRunSession({
    projectId: "p1",
    threadId: "t1",
    readProps: () => ({ flowId: null, session: null, persona: null }),
    reread,
    now: () => 1000,
  });
  const send = (channel: string, events: RunEvent[]) =>
    deliverPackets(events.map((e, i) => [channel, i, e]));
  return { s, fake, reread, send, state: () => s.store.get() };
}

describe("run session", () => {
  it("redraws a live run from the replay of subscribe_run and tracks it as running", async () => {
    const { s, fake, send, state } = session((command, args) => {
      if (command === "subscribe_run") {
        send(args.channel as string, [
          { type: "runStarted", threadId: "t1", runId: "r1" },
          {
            type: "stateSnapshot",
            snapshot: {
              runId: "r1",
              threadId: "t1",
              flowId: null,
              flowName: "Coder",
              status: "running",
              steps: [],
              activeStepId: null,
              startedAt: 900,
              endedAt: null,
              error: null,
            },
          },
        ]);
        return true;
      }
      return null;
    });
    s.start();
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(["subscribe_run"]);
    expect(state().connection).toBe("ready");
    expect(state().conversation.items[0]).toMatchObject({ runId: "r1", startedAt: 900 });
    expect(runningThreads.get().get("t1")?.runId).toBe("r1");
  });

  it("a thread without a live run loses its running entry", async () => {
    runningThreads.set({ projectId: "p1", threadId: "t1", runId: "gone" });
    const { s, reread } = session(() => false);
    s.start();
    await flush();
    expect(runningThreads.get().has("t1")).toBe(false);
    expect(reread).toHaveBeenCalled();
  });

  it("admits a message with its id, and a refusal restores nothing but the error", async () => {
    let refuse = false;
    const { s, fake, state } = session((command) => {
      if (command === "run_agent") {
        if (refuse) throw { message: "Another run holds this repository", status: 409 };
        return "r9";
      }
      return false;
    });
    await s.sendMessage("hello", "m1");
    const call = fake.calls.find((c) => c.command === "run_agent");
    expect(call?.args).toMatchObject({
      threadId: "t1",
      prompt: "hello",
      messageId: "m1",
      attachments: [],
    });
    expect(state().conversation.activeRunId).toBe("r9");
    expect(runningThreads.get().get("t1")?.runId).toBe("r9");

    refuse = true;
    await expect(s.sendMessage("again", "m2")).rejects.toThrow("Another run holds this repository");
    const ids = state().conversation.items.flatMap((i) =>
      i.type === "message" ? [i.message.id] : [],
    );
    expect(ids).toEqual(["m1"]);
    expect(state().conversation.runError).toEqual({
      message: "Another run holds this repository",
      runId: null,
    });
  });

  it("refuses a second message while one is admitted", async () => {
    let answer: (id: string) => void = () => {};
    const { s } = session((command) =>
      command === "run_agent" ? new Promise<string>((r) => (answer = r)) : false,
    );
    const first = s.sendMessage("one");
    await expect(s.sendMessage("two")).rejects.toThrow("Another message is still being admitted");
    answer("r1");
    await first;
  });

  it("retries a failed subscription after a growing delay", async () => {
    vi.useFakeTimers();
    let calls = 0;
    const { s, state } = session((command) => {
      if (command === "subscribe_run" && ++calls === 1) throw new Error("bridge down");
      return command === "is_running" ? false : false;
    });
    s.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().connectionError).toBe("bridge down");
    await vi.advanceTimersByTimeAsync(999);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    expect(state().connection).toBe("ready");
  });
});
