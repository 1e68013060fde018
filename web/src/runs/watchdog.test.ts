import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeTransport } from "../test/fakeTransport";
import { runningThreads } from "./runningThreads";
import { watchdogPass } from "./watchdog";

afterEach(() => {
  runningThreads.remove("t1");
  vi.unstubAllGlobals();
});

const run = (id: string, status: string) => ({ id, status });

describe("running-threads watchdog", () => {
  it.each([
    ["r1", [run("r1", "done")], true],
    ["r1", [run("r1", "running")], false],
    ["r1", [], true],
    ["r1", [run("r0", "running")], false],
    ["admitting:m1", [run("r0", "done")], true],
    ["unknown:t1", [run("r0", "running")], false],
  ])("with no live run, entry %s over runs %j is cleared: %s", async (runId, runs, cleared) => {
    installFakeTransport((command) => (command === "is_running" ? false : runs));
    runningThreads.set({ projectId: "p1", threadId: "t1", runId });
    await watchdogPass(runningThreads.get());
    expect(runningThreads.get().has("t1")).toBe(!cleared);
  });

  it("keeps entries while the run is live, and ignores a pass over an older list", async () => {
    installFakeTransport((command) => (command === "is_running" ? true : []));
    runningThreads.set({ projectId: "p1", threadId: "t1", runId: "r1" });
    await watchdogPass(runningThreads.get());
    expect(runningThreads.get().has("t1")).toBe(true);

    installFakeTransport((command) => (command === "is_running" ? false : []));
    const older = runningThreads.get();
    runningThreads.set({ projectId: "p1", threadId: "t1", runId: "r2" });
    await watchdogPass(older);
    expect(runningThreads.get().has("t1")).toBe(true);
  });
});
