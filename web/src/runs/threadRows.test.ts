import { describe, expect, it } from "vitest";

import type { AgentRunState, Message, ThreadRunItem } from "../api/contract";
import { step } from "../test/runFixtures";
import type { ConversationItem } from "./conversation";
import { childRunMap, threadRows } from "./threadRows";

const state = (runId: string, over: Partial<AgentRunState> = {}): AgentRunState => ({
  runId,
  threadId: "t1",
  flowId: null,
  flowName: "Coder",
  status: "running",
  steps: [step({ id: "s1", output: "partial" })],
  activeStepId: "s1",
  startedAt: 1,
  endedAt: null,
  error: null,
  ...over,
});
const stored = (
  id: string,
  createdAt: string,
  over: Partial<ThreadRunItem> = {},
): ThreadRunItem => ({
  id,
  threadId: "t1",
  messageId: null,
  flowId: null,
  parentRunId: null,
  spawnLabel: null,
  status: "done",
  state: state(id, { status: "done" }),
  createdAt,
  ...over,
});
const message = (
  id: string,
  role: string,
  createdAt: string,
  runId: string | null = null,
): ConversationItem => ({
  type: "message",
  message: { id, threadId: "t1", role, content: id, runId, createdAt } satisfies Message,
});

describe("thread rows", () => {
  it("places stored runs by their message, or after the user message before them", () => {
    const items = [
      message("u1", "user", "2026-01-01T00:00:01Z"),
      message("a1", "assistant", "2026-01-01T00:00:05Z"),
      message("u2", "user", "2026-01-01T00:00:06Z"),
    ];
    const rows = threadRows(items, [
      stored("r1", "2026-01-01T00:00:02Z", { messageId: "a1" }),
      stored("r2", "2026-01-01T00:00:07Z"),
      stored("c1", "2026-01-01T00:00:03Z", { parentRunId: "r1" }),
    ]);
    expect(rows.map((r) => r.key)).toEqual([
      "message:u1",
      "run:r1",
      "message:a1",
      "message:u2",
      "run:r2",
    ]);
  });

  it("places a run without a message after the last user message written by then, in or out of time order", () => {
    const times = ["00:00:01", "00:00:03", "00:00:03", "00:00:05"].map((t) => `2026-01-01T${t}Z`);
    const inOrder = times.map((t, i) => message(`u${i}`, i === 2 ? "assistant" : "user", t));
    const outOfOrder = [inOrder[3], inOrder[0], inOrder[2], inOrder[1]];
    for (const items of [inOrder, outOfOrder]) {
      for (const at of ["00:00:00", "00:00:01", "00:00:02", "00:00:03", "00:00:04", "00:00:09"]) {
        const createdAt = `2026-01-01T${at}Z`;
        const owner = items
          .map((item) => (item.type === "message" ? item.message : null))
          .filter((m) => m?.role === "user" && m.createdAt <= createdAt)
          .at(-1);
        const keys = threadRows(items, [stored("r", createdAt)]).map((r) => r.key);
        const expected = owner ? keys.indexOf(`message:${owner.id}`) + 1 : 0;
        expect(
          keys.indexOf("run:r"),
          `${at} in ${items.map((i) => i.type === "message" && i.message.id)}`,
        ).toBe(expected);
      }
    }
  });

  it("streams the active step's text until the run's reply is in the list", () => {
    const live: ConversationItem = {
      type: "run",
      runId: "r1",
      state: state("r1"),
      status: "inProgress",
      startedAt: 1,
    };
    const streaming = threadRows([live], [stored("r1", "2026-01-01T00:00:00Z")]);
    expect(streaming.map((r) => r.key)).toEqual(["run:r1", "streaming:r1"]);
    const replied = threadRows(
      [live, message("a1", "assistant", "2026-01-01T00:00:09Z", "r1")],
      [],
    );
    expect(replied.map((r) => r.key)).toEqual(["run:r1", "message:a1"]);
    const noState: ConversationItem = { ...live, state: null };
    expect(threadRows([noState], [])).toEqual([]);
  });

  it("keeps what a stopped run wrote under its card, live or stored, until a reply says more", () => {
    const cancelled = state("r1", {
      status: "cancelled",
      steps: [step({ id: "s1", output: "The readme " }), step({ id: "s2", output: " " })],
    });
    const live: ConversationItem = {
      type: "run",
      runId: "r1",
      state: cancelled,
      status: "complete",
      startedAt: 1,
    };
    const kept = threadRows([live], []);
    expect(kept.map((r) => r.key)).toEqual(["run:r1", "stopped:r1"]);
    expect(kept[1]).toMatchObject({ text: "The readme " });
    const reloaded = threadRows(
      [message("u1", "user", "2026-01-01T00:00:01Z")],
      [stored("r1", "2026-01-01T00:00:02Z", { status: "cancelled", state: cancelled })],
    );
    expect(reloaded.map((r) => r.key)).toEqual(["message:u1", "run:r1", "stopped:r1"]);
    const failed = threadRows([{ ...live, state: { ...cancelled, status: "error" } }], []);
    expect(failed.map((r) => r.key)).toEqual(["run:r1"]);
    const answered = threadRows([live, message("a1", "assistant", "x", "r1")], []);
    expect(answered.map((r) => r.key)).toEqual(["run:r1", "message:a1"]);
  });

  it("groups stored and live children by parent, the live state winning", () => {
    const map = childRunMap(
      [stored("c1", "x", { parentRunId: "r1", spawnLabel: "Explorer" }), stored("r1", "x")],
      new Map([
        ["c1", state("c1", { parentRunId: "r1", status: "running" })],
        ["c2", state("c2", { parentRunId: "r1" })],
      ]),
    );
    expect(map.get("r1")?.map((c) => [c.runId, c.status])).toEqual([
      ["c1", "running"],
      ["c2", "running"],
    ]);
  });
});
