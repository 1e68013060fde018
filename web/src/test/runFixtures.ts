import type { RunStep } from "../api/contract";

// A running step of one agent; tests change what they look at.
export const step = (over: Partial<RunStep> = {}): RunStep => ({
  id: "s1",
  agentName: "Build · Coder",
  provider: "azure",
  model: "gpt-4o",
  effort: null,
  title: "Implement",
  status: "running",
  output: "",
  thought: "",
  logs: [],
  iteration: 1,
  isFinal: true,
  error: null,
  usage: null,
  startedAt: null,
  endedAt: null,
  ...over,
});
