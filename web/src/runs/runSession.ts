import { api } from "../api/client";
import type { Message, RunEvent, Session } from "../api/contract";
import { createChannel } from "../api/invoke";
import { createStore } from "../state/store";
import {
  emptyConversation,
  mergeStoredMessages,
  reduceRunEvent,
  type Conversation,
} from "./conversation";
import { runningThreads } from "./runningThreads";

export type ConnectionStatus = "connecting" | "ready" | "error";

export interface RunSessionState {
  conversation: Conversation;
  connection: ConnectionStatus;
  connectionError: string | null;
  historyLoaded: boolean;
  admitting: boolean;
}

// What a run is started with, read at the moment of sending.
export interface RunProps {
  flowId: string | null;
  session: Session | null;
  persona: string | null;
}

export interface RunSessionDeps {
  projectId: string;
  threadId: string;
  readProps: () => RunProps;
  // Re-reads the thread's stored messages and runs.
  reread: () => void;
  now?: () => number;
}

const earlyEndedLimit = 32;
const retryDelay = (attempt: number) => Math.min(1000 * 2 ** attempt, 15_000);
const errorText = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

// One shown thread's link to its run: the conversation state, the subscription that keeps it
// live, and the admission of new messages. Closing it drops every later event.
export function createRunSession({
  projectId,
  threadId,
  readProps,
  reread,
  now = Date.now,
}: RunSessionDeps) {
  const store = createStore<RunSessionState>({
    conversation: emptyConversation,
    connection: "connecting",
    connectionError: null,
    historyLoaded: false,
    admitting: false,
  });
  const pending = new Set<string>();
  const messageOfRun = new Map<string, string>();
  const earlyEnded: string[] = [];
  let activeRunId: string | null = null;
  let attempt = 0;
  let subscription = 0;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let closed = false;

  const update = (change: (c: Conversation) => Conversation) =>
    store.set(({ conversation }) => ({ conversation: change(conversation) }));
  const putEntry = (runId: string) => runningThreads.set({ projectId, threadId, runId });

  function ended(runId: string) {
    if (activeRunId === runId) activeRunId = null;
    runningThreads.remove(threadId, runId);
    const messageId = messageOfRun.get(runId);
    if (messageId !== undefined) pending.delete(messageId);
    else {
      earlyEnded.push(runId);
      if (earlyEnded.length > earlyEndedLimit) earlyEnded.shift();
    }
    messageOfRun.delete(runId);
  }

  function handle(event: RunEvent) {
    update((c) => reduceRunEvent(c, event, threadId, now()));
    switch (event.type) {
      case "runStarted":
        if (event.threadId !== threadId) return;
        activeRunId = event.runId;
        putEntry(event.runId);
        return;
      case "stateSnapshot":
        if (event.snapshot.threadId !== threadId || activeRunId !== null) return;
        activeRunId = event.snapshot.runId;
        putEntry(activeRunId);
        return;
      case "runFinished":
        if (event.threadId !== threadId) return;
        ended(event.runId);
        reread();
        return;
      case "runError": {
        if (event.threadId && event.threadId !== threadId) return;
        const runId = event.runId || activeRunId;
        if (runId) ended(runId);
        console.error(`[vorlik] agent run failed: ${event.message}`);
        reread();
        return;
      }
      default:
        return;
    }
  }

  async function subscribe() {
    const mine = ++subscription;
    if (retryTimer) clearTimeout(retryTimer);
    const channel = createChannel<RunEvent>();
    channel.onmessage = (event) => {
      if (!closed && mine === subscription) handle(event);
    };
    store.set({ connection: "connecting", connectionError: null });
    try {
      const live = await api.subscribeRun(threadId, channel);
      if (closed || mine !== subscription) return;
      if (!live) {
        if (activeRunId !== null) handle({ type: "runFinished", threadId, runId: activeRunId });
        else runningThreads.remove(threadId);
      }
      store.set({ connection: "ready" });
      reread();
    } catch (error) {
      if (closed || mine !== subscription) return;
      store.set({
        connection: "error",
        connectionError: errorText(error, "Unable to reconnect to this run"),
      });
      api.isRunning(threadId).then(
        (running) => {
          if (running && activeRunId === null && !closed) putEntry(`unknown:${threadId}`);
        },
        () => {},
      );
      retryTimer = setTimeout(() => {
        if (closed || mine !== subscription) return;
        attempt += 1;
        void subscribe();
      }, retryDelay(attempt));
    }
  }

  async function sendMessage(text: string, messageId: string = crypto.randomUUID()) {
    if (store.get().admitting) throw new Error("Another message is still being admitted");
    const placeholder = `admitting:${messageId}`;
    const message: Message = {
      id: messageId,
      threadId,
      role: "user",
      content: text,
      runId: null,
      createdAt: new Date(now()).toISOString(),
    };
    store.set({ admitting: true });
    pending.add(messageId);
    putEntry(placeholder);
    update((c) => ({
      ...c,
      runError: null,
      items: c.items.some((i) => i.type === "message" && i.message.id === messageId)
        ? c.items
        : [...c.items, { type: "message", message }],
    }));
    const channel = createChannel<RunEvent>();
    channel.onmessage = (event) => {
      if (!closed) handle(event);
    };
    try {
      const props = readProps();
      const runId = await api.runAgent({
        threadId,
        prompt: text,
        messageId,
        attachments: [],
        flowId: props.flowId,
        session: props.session,
        persona: props.persona,
        channel,
      });
      const early = earlyEnded.indexOf(runId);
      if (early >= 0) {
        earlyEnded.splice(early, 1);
        pending.delete(messageId);
      } else {
        messageOfRun.set(runId, messageId);
        if (!closed) handle({ type: "runStarted", threadId, runId });
      }
    } catch (error) {
      const why = errorText(error, "Unable to send message");
      runningThreads.remove(threadId, placeholder);
      pending.delete(messageId);
      update((c) => ({
        ...c,
        items: c.items.filter((i) => i.type !== "message" || i.message.id !== messageId),
        runError: { message: why, runId: null },
      }));
      throw new Error(why, { cause: error });
    } finally {
      store.set({ admitting: false });
    }
  }

  return {
    store,
    start() {
      closed = false;
      void subscribe();
    },
    close() {
      closed = true;
      if (retryTimer) clearTimeout(retryTimer);
    },
    sendMessage,
    async stopRun() {
      try {
        await api.stopRun(threadId);
      } catch (error) {
        console.error("[vorlik] stop_run failed", error);
        update((c) => ({
          ...c,
          runError: {
            message: errorText(error, "Unable to stop the active run"),
            runId: activeRunId,
          },
        }));
      }
    },
    retryConnection() {
      store.set({ connectionError: null });
      attempt += 1;
      void subscribe();
      reread();
    },
    clearRunError: () => update((c) => ({ ...c, runError: null })),
    mergeMessages(stored: Message[]) {
      update((c) => ({ ...c, items: mergeStoredMessages(c.items, stored, pending) }));
      store.set({ historyLoaded: true });
    },
  };
}

export type RunSession = ReturnType<typeof createRunSession>;
