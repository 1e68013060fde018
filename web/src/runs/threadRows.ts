import type { AgentRunState, Message, ThreadRunItem } from "../api/contract";
import type { ConversationItem } from "./conversation";
import type { ChildMap } from "./runFormat";

export type ThreadRow =
  | { key: string; type: "message"; message: Message }
  | { key: string; type: "run"; run: AgentRunState; status: "inProgress" | "complete" }
  | { key: string; type: "streaming"; runId: string; text: string }
  | { key: string; type: "stopped"; runId: string; text: string };

// What a stopped run had written is kept under its card: the last step that wrote anything.
function stoppedRow(run: AgentRunState, answered: ReadonlySet<string>): ThreadRow[] {
  if (run.status !== "cancelled" || answered.has(run.runId)) return [];
  const text = run.steps.filter((step) => step.output.trim() !== "").at(-1)?.output;
  return text ? [{ key: `stopped:${run.runId}`, type: "stopped", runId: run.runId, text }] : [];
}

// Stored child runs (newest first, as read) then the live ones, grouped by parent; a live child
// replaces the stored state of the same run in place.
export function childRunMap(
  stored: readonly ThreadRunItem[],
  live: ReadonlyMap<string, AgentRunState>,
): ChildMap {
  const byId = new Map<string, AgentRunState>();
  for (const run of stored) {
    if (!run.parentRunId) continue;
    byId.set(run.id, {
      ...run.state,
      parentRunId: run.state.parentRunId ?? run.parentRunId,
      spawnLabel: run.state.spawnLabel ?? run.spawnLabel,
    });
  }
  for (const [id, state] of live) byId.set(id, state);
  const map = new Map<string, AgentRunState[]>();
  for (const state of byId.values()) {
    if (!state.parentRunId) continue;
    map.set(state.parentRunId, [...(map.get(state.parentRunId) ?? []), state]);
  }
  return map;
}

const noRuns: readonly ThreadRunItem[] = [];

// The last user message written at or before a time. A long thread has thousands of messages and
// hundreds of runs: read in time order, as it is stored, the messages are searched by halves;
// otherwise the last match is taken in a scan, as the list stands. The rows are made again at
// every snapshot of a reply, so the user messages are gathered only once a run asks.
function userMessageBefore(messages: readonly Message[]): (time: string) => Message | undefined {
  let search: ((time: string) => Message | undefined) | undefined;
  const build = () => {
    const users = messages.filter((m) => m.role === "user");
    const ordered = users.every((m, i) => i === 0 || users[i - 1].createdAt <= m.createdAt);
    if (!ordered) return (time: string) => users.filter((m) => m.createdAt <= time).at(-1);
    return (time: string) => {
      let low = 0;
      let high = users.length;
      while (low < high) {
        const middle = (low + high) >>> 1;
        if (users[middle].createdAt <= time) low = middle + 1;
        else high = middle;
      }
      return low > 0 ? users[low - 1] : undefined;
    };
  };
  return (time) => (search ??= build())(time);
}

// The rows of the thread view: messages with the stored runs placed beside the message they
// belong to, the live runs, and the text the active step is streaming.
export function threadRows(
  items: readonly ConversationItem[],
  stored: readonly ThreadRunItem[],
): ThreadRow[] {
  const liveIds = new Set<string>();
  // A long thread has thousands of messages: they are gathered in plain loops.
  const messages: Message[] = [];
  const answered = new Set<string>();
  for (const item of items) {
    if (item.type === "run") {
      liveIds.add(item.runId);
      continue;
    }
    messages.push(item.message);
    if (item.message.runId) answered.add(item.message.runId);
  }
  const past = stored
    .filter((r) => !r.parentRunId && !liveIds.has(r.id))
    .sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  const before = new Map<string, ThreadRunItem[]>();
  const after = new Map<string, ThreadRunItem[]>();
  const leading: ThreadRunItem[] = [];
  const messageIds = new Set(messages.map((m) => m.id));
  const ownerAt = userMessageBefore(messages);
  for (const run of past) {
    if (run.messageId && messageIds.has(run.messageId)) {
      before.set(run.messageId, [...(before.get(run.messageId) ?? []), run]);
      continue;
    }
    const owner = ownerAt(run.createdAt);
    if (owner) after.set(owner.id, [...(after.get(owner.id) ?? []), run]);
    else leading.push(run);
  }
  const pastRows = (run: ThreadRunItem): ThreadRow[] => [
    { key: `run:${run.id}`, type: "run", run: run.state, status: "complete" },
    ...stoppedRow(run.state, answered),
  ];
  const rows: ThreadRow[] = leading.flatMap(pastRows);
  for (const item of items) {
    if (item.type === "message") {
      const id = item.message.id;
      for (const run of before.get(id) ?? noRuns) rows.push(...pastRows(run));
      rows.push({ key: `message:${id}`, type: "message", message: item.message });
      for (const run of after.get(id) ?? noRuns) rows.push(...pastRows(run));
      continue;
    }
    const state = item.state;
    if (!state || state.steps.length === 0) continue;
    rows.push({ key: `run:${item.runId}`, type: "run", run: state, status: item.status });
    if (item.status === "complete") rows.push(...stoppedRow(state, answered));
    const active = state.steps.find((s) => s.id === state.activeStepId);
    if (
      item.status === "inProgress" &&
      state.status === "running" &&
      active &&
      !answered.has(item.runId)
    )
      rows.push({
        key: `streaming:${item.runId}`,
        type: "streaming",
        runId: item.runId,
        text: active.output,
      });
  }
  return rows;
}
