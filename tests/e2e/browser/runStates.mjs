// Run states as the run engine reports them: a three-step flow whose coder spawned two
// sub-agents, finished or still working, for the browser suites that draw run cards.
// Finished runs are pictured at a fixed time; live ones pass a start shortly before now.
const fixedStart = Date.UTC(2026, 0, 5, 9, 30);

const step = (t0, over) => ({
  agentName: "Coder",
  provider: "azure",
  model: "gpt-4o",
  effort: null,
  title: "",
  status: "done",
  output: "",
  thought: "",
  logs: [],
  iteration: 1,
  isFinal: false,
  error: null,
  usage: null,
  startedAt: t0,
  endedAt: t0 + 4_200,
  ...over,
});

const usage = (inputTokens, outputTokens, costUsd) => ({
  inputTokens,
  outputTokens,
  totalTokens: inputTokens + outputTokens,
  costUsd,
});

export function flowRun({ threadId, runId = "run-1", live = false, t0 = fixedStart }) {
  const coderRunning = live;
  return {
    runId,
    threadId,
    flowId: "flow-build",
    flowName: "Plan, build and review",
    status: live ? "running" : "done",
    activeStepId: live ? "coder" : null,
    startedAt: t0,
    endedAt: live ? null : t0 + 94_000,
    error: null,
    steps: [
      step(t0, {
        id: "planner",
        agentName: "Planner",
        title: "Plan the change",
        usage: usage(1_234, 560, 0.02),
        endedAt: t0 + 8_300,
      }),
      step(t0, {
        id: "coder",
        agentName: "Coder",
        title: "Implement",
        status: coderRunning ? "running" : "done",
        iteration: 2,
        logs: ["→ read_file src/login.ts", "✓ read_file src/login.ts", "→ edit src/login.ts"],
        thought: "The session check runs before the token refresh; swap them.",
        output: live ? "I moved the session check after the token refresh and" : "",
        usage: usage(48_200, 6_100, 0.41),
        startedAt: t0 + 8_300,
        endedAt: coderRunning ? null : t0 + 71_000,
      }),
      step(t0, {
        id: "reviewer",
        agentName: "Reviewer",
        provider: "claude",
        model: "claude-opus-4-1",
        title: "Review",
        status: live ? "pending" : "done",
        usage: live ? null : usage(22_000, 1_900, 0.48),
        startedAt: live ? null : t0 + 71_000,
        endedAt: live ? null : t0 + 94_000,
      }),
    ],
  };
}

export function childRuns({ threadId, parentRunId = "run-1", live = false, t0 = fixedStart }) {
  const child = (runId, spawnLabel, status, over) => ({
    runId,
    threadId,
    flowId: null,
    flowName: "Sub-agent",
    status,
    activeStepId: status === "running" ? "only" : null,
    startedAt: t0 + 12_000,
    endedAt: status === "running" ? null : t0 + 30_000,
    error: null,
    parentRunId,
    spawnLabel,
    spawnStepId: "coder",
    steps: [step(t0, { id: "only", agentName: spawnLabel, status, ...over })],
  });
  return [
    child("child-1", "Search the codebase", "done", {
      provider: "ollama",
      model: "llama3.3:70b",
      usage: usage(9_800, 700, 0),
    }),
    child("child-2", "Write the tests", live ? "running" : "done", {
      usage: usage(12_400, 3_300, 0.09),
      logs: ["→ write_file tests/login.test.ts"],
    }),
  ];
}

// The stored rows of a finished run and its children, as `list_thread_runs` answers them.
export function storedRuns({ threadId, messageId }) {
  const createdAt = "2026-01-05T09:30:00.000Z";
  const row = (state, parentRunId = null) => ({
    id: state.runId,
    threadId,
    messageId: parentRunId ? null : messageId,
    flowId: state.flowId,
    parentRunId,
    spawnLabel: state.spawnLabel ?? null,
    status: state.status,
    state,
    createdAt,
  });
  return [
    row(flowRun({ threadId })),
    ...childRuns({ threadId }).map((c) => row(c, "run-1")),
  ];
}
