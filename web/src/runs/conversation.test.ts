import { describe, expect, it } from "vitest";

import type { AgentRunState, Message, RunEvent } from "../api/contract";
import { emptyConversation, mergeStoredMessages, reduceRunEvent } from "./conversation";

const state = (runId: string, over: Partial<AgentRunState> = {}): AgentRunState => ({
  runId,
  threadId: "t1",
  flowId: null,
  flowName: "Coder",
  status: "running",
  steps: [],
  activeStepId: null,
  startedAt: 1000,
  endedAt: null,
  error: null,
  ...over,
});

const replay = (events: RunEvent[]) =>
  events.reduce((s, e, i) => reduceRunEvent(s, e, "t1", 5000 + i), emptyConversation);

describe("run events", () => {
  it("a replayed run draws its card from the latest state and ends complete", () => {
    const s = replay([
      { type: "runStarted", threadId: "t1", runId: "r1" },
      { type: "stateSnapshot", snapshot: state("r1", { status: "done" }) },
      { type: "assistantMessage", threadId: "t1", runId: "r1", messageId: "m1", text: "hi" },
      { type: "assistantMessage", threadId: "t1", runId: "r1", messageId: "m1", text: "hi" },
      { type: "runFinished", threadId: "t1", runId: "r1" },
    ]);
    expect(s.activeRunId).toBeNull();
    expect(s.items.map((i) => i.type)).toEqual(["run", "message"]);
    expect(s.items[0]).toMatchObject({ status: "complete", startedAt: 1000 });
    expect(s.items[0].type === "run" && s.items[0].state?.status).toBe("done");
  });

  it("ignores other threads and snapshots of a run that is not the active one", () => {
    const s = replay([
      { type: "runStarted", threadId: "t2", runId: "x" },
      { type: "runStarted", threadId: "t1", runId: "r1" },
      { type: "stateSnapshot", snapshot: state("r0") },
      { type: "assistantMessage", threadId: "t1", runId: "r0", messageId: "m0", text: "old" },
    ]);
    expect(s.items).toHaveLength(1);
    expect(s.items[0]).toMatchObject({ runId: "r1", state: null });
  });

  it("an error of another run completes it without a banner; the active run's shows one", () => {
    const started = replay([
      { type: "stateSnapshot", snapshot: state("r0") },
      { type: "runStarted", threadId: "t1", runId: "r1" },
    ]);
    const other = reduceRunEvent(
      { ...started, activeRunId: "r1" },
      { type: "runError", threadId: "t1", runId: "r0", message: "boom" },
      "t1",
      9,
    );
    expect(other.runError).toBeNull();
    expect(other.items[0]).toMatchObject({ runId: "r0", status: "complete" });
    const own = reduceRunEvent(
      other,
      { type: "runError", threadId: "t1", runId: "r1", message: "boom" },
      "t1",
      9,
    );
    expect(own.runError).toEqual({ message: "boom", runId: "r1" });
    expect(own.activeRunId).toBeNull();
  });

  it("a run that ended cancelled, as a stop leaves it, shows no banner", () => {
    const stopped = replay([
      { type: "runStarted", threadId: "t1", runId: "r1" },
      { type: "stateSnapshot", snapshot: state("r1", { status: "cancelled" }) },
      { type: "runError", threadId: "t1", runId: "r1", message: "aborted" },
    ]);
    expect(stopped.runError).toBeNull();
    expect(stopped.activeRunId).toBeNull();
    expect(stopped.items[0]).toMatchObject({ runId: "r1", status: "complete" });
  });

  it("child errors change only children still running", () => {
    const s = replay([
      { type: "runStarted", threadId: "t1", runId: "r1" },
      {
        type: "childRunStarted",
        threadId: "t1",
        runId: "c1",
        parentRunId: "r1",
        spawnLabel: null,
        spawnStepId: "s1",
      },
      { type: "childRunFinished", parentRunId: "r1", runId: "c1" },
      { type: "childRunError", parentRunId: "r1", runId: "c1", message: "late" },
    ]);
    expect(s.childRuns.get("c1")).toMatchObject({
      status: "done",
      flowName: "Sub-agent",
      error: null,
    });
  });
});

describe("merging stored messages", () => {
  const message = (id: string, createdAt: string, role = "user"): Message => ({
    id,
    threadId: "t1",
    role,
    content: id,
    runId: null,
    createdAt,
  });

  it("keeps runs and unstored local messages, drops system ones, orders by time", () => {
    const items = [
      { type: "message" as const, message: message("local", "2026-01-01T00:00:03Z") },
      { type: "message" as const, message: message("gone", "2026-01-01T00:00:00Z") },
      {
        type: "run" as const,
        runId: "r1",
        state: null,
        status: "inProgress" as const,
        startedAt: Date.parse("2026-01-01T00:00:02Z"),
      },
    ];
    const merged = mergeStoredMessages(
      items,
      [
        message("u1", "2026-01-01T00:00:01Z"),
        message("sys", "2026-01-01T00:00:00Z", "system"),
        message("bad", "not a date"),
      ],
      new Set(["local"]),
    );
    expect(merged.map((i) => (i.type === "run" ? i.runId : i.message.id))).toEqual([
      "bad",
      "u1",
      "r1",
      "local",
    ]);
  });
});
