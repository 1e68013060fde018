import type { AgentRunState, Message, RunEvent } from "../api/contract";

export type RunItem = {
  type: "run";
  runId: string;
  state: AgentRunState | null;
  status: "inProgress" | "complete";
  startedAt: number;
};
export type MessageItem = { type: "message"; message: Message };
export type ConversationItem = RunItem | MessageItem;

// A thread's conversation: its stored messages merged with what its live run reports.
export interface Conversation {
  items: ConversationItem[];
  activeRunId: string | null;
  childRuns: ReadonlyMap<string, AgentRunState>;
  runError: { message: string; runId: string | null } | null;
}

export const emptyConversation: Conversation = {
  items: [],
  activeRunId: null,
  childRuns: new Map(),
  runError: null,
};

const runItem = (runId: string, state: AgentRunState | null, startedAt: number): RunItem => ({
  type: "run",
  runId,
  state,
  status: "inProgress",
  startedAt,
});

const hasRun = (items: ConversationItem[], runId: string) =>
  items.some((item) => item.type === "run" && item.runId === runId);

const completeRun = (items: ConversationItem[], runId: string): ConversationItem[] =>
  items.map((item) =>
    item.type === "run" && item.runId === runId ? { ...item, status: "complete" } : item,
  );

function withChild(
  children: ReadonlyMap<string, AgentRunState>,
  runId: string,
  change: (child: AgentRunState) => AgentRunState,
): ReadonlyMap<string, AgentRunState> {
  const child = children.get(runId);
  if (!child || child.status !== "running") return children;
  return new Map(children).set(runId, change(child));
}

// Applies one run event of thread `threadId` to the conversation; `now` is epoch milliseconds.
export function reduceRunEvent(
  state: Conversation,
  event: RunEvent,
  threadId: string,
  now: number,
): Conversation {
  const ofOtherThread = (eventThread: string | null | undefined) =>
    !!eventThread && eventThread !== threadId;
  switch (event.type) {
    case "runStarted": {
      if (event.threadId !== threadId) return state;
      const items = hasRun(state.items, event.runId)
        ? state.items
        : [...state.items, runItem(event.runId, null, now)];
      return { items, activeRunId: event.runId, childRuns: new Map(), runError: null };
    }
    case "stateSnapshot": {
      const snapshot = event.snapshot;
      if (snapshot.threadId !== threadId) return state;
      if (state.activeRunId !== null && snapshot.runId !== state.activeRunId) return state;
      const startedAt = snapshot.startedAt || now;
      const items = hasRun(state.items, snapshot.runId)
        ? state.items.map((item) =>
            item.type === "run" && item.runId === snapshot.runId
              ? { ...item, state: snapshot, startedAt }
              : item,
          )
        : [...state.items, runItem(snapshot.runId, snapshot, startedAt)];
      return { ...state, items, activeRunId: state.activeRunId ?? snapshot.runId };
    }
    case "assistantMessage": {
      if (ofOtherThread(event.threadId)) return state;
      if (event.runId && state.activeRunId !== null && event.runId !== state.activeRunId)
        return state;
      if (
        state.items.some((item) => item.type === "message" && item.message.id === event.messageId)
      )
        return state;
      const message: Message = {
        id: event.messageId,
        threadId,
        role: "assistant",
        content: event.text,
        runId: event.runId ?? null,
        createdAt: new Date(now).toISOString(),
      };
      return { ...state, items: [...state.items, { type: "message", message }] };
    }
    case "runFinished": {
      if (event.threadId !== threadId) return state;
      return {
        ...state,
        items: completeRun(state.items, event.runId),
        activeRunId: state.activeRunId === event.runId ? null : state.activeRunId,
      };
    }
    case "runError": {
      if (ofOtherThread(event.threadId)) return state;
      const runId = event.runId || state.activeRunId;
      if (event.runId && state.activeRunId !== null && event.runId !== state.activeRunId)
        return { ...state, items: completeRun(state.items, event.runId) };
      // A run the user stopped ends as cancelled: that is no failure to report.
      const stopped = state.items.some(
        (item) => item.type === "run" && item.runId === runId && item.state?.status === "cancelled",
      );
      return {
        ...state,
        items: runId ? completeRun(state.items, runId) : state.items,
        activeRunId: state.activeRunId === runId ? null : state.activeRunId,
        runError: stopped ? null : { message: event.message, runId: runId ?? null },
      };
    }
    case "childStateSnapshot":
      if (event.snapshot.threadId !== threadId) return state;
      return {
        ...state,
        childRuns: new Map(state.childRuns).set(event.snapshot.runId, event.snapshot),
      };
    case "childRunStarted": {
      if (event.threadId !== threadId || state.childRuns.has(event.runId)) return state;
      const child: AgentRunState = {
        runId: event.runId,
        threadId,
        flowId: null,
        flowName: event.spawnLabel || "Sub-agent",
        status: "running",
        steps: [],
        activeStepId: null,
        startedAt: now,
        endedAt: null,
        error: null,
        parentRunId: event.parentRunId,
        spawnLabel: event.spawnLabel,
        spawnStepId: event.spawnStepId,
      };
      return { ...state, childRuns: new Map(state.childRuns).set(event.runId, child) };
    }
    case "childRunFinished":
      return {
        ...state,
        childRuns: withChild(state.childRuns, event.runId, (c) => ({
          ...c,
          status: "done",
          endedAt: now,
        })),
      };
    case "childRunError":
      return {
        ...state,
        childRuns: withChild(state.childRuns, event.runId, (c) => ({
          ...c,
          status: "error",
          error: event.message,
          endedAt: now,
        })),
      };
  }
}

const itemTime = (item: ConversationItem) => {
  if (item.type === "run") return item.startedAt;
  const parsed = Date.parse(item.message.createdAt);
  return Number.isNaN(parsed) ? 0 : parsed;
};

// Stored messages replace the message items, keeping the run items and the local messages
// not stored yet; the whole is ordered by time, ties keeping stored items first. A long thread
// is read in order already, and is then left as it is.
export function mergeStoredMessages(
  items: ConversationItem[],
  stored: Message[],
  pending: ReadonlySet<string>,
): ConversationItem[] {
  const storedIds = pending.size > 0 ? new Set(stored.map((m) => m.id)) : null;
  const merged: ConversationItem[] = [];
  for (const message of stored)
    if (message.role !== "system") merged.push({ type: "message", message });
  for (const item of items)
    if (item.type === "run" || (pending.has(item.message.id) && !storedIds?.has(item.message.id)))
      merged.push(item);
  const times = merged.map(itemTime);
  if (times.every((time, i) => i === 0 || times[i - 1] <= time)) return merged;
  return merged
    .map((_, i) => i)
    .sort((a, b) => times[a] - times[b] || a - b)
    .map((i) => merged[i]);
}
