import { useQuery, useQueryClient } from "@tanstack/react-query";
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

import { forgetChosen } from "../api/chosenThreads";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import type { Store } from "../state/store";
import { createRunSession, type RunProps } from "./runSession";

// A long reply's snapshots arrive several times a second, each a whole new state: the view takes
// the latest once a frame, in a task of its own, not in the task that read the message.
function useStateByFrame<T>(store: Store<T>): T {
  const [state, setState] = useState(store.get);
  useEffect(() => {
    let frame = 0;
    const take = () => {
      frame = 0;
      setState(store.get());
    };
    const stop = store.subscribe(() => {
      frame ||= requestAnimationFrame(take);
    });
    take();
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [store]);
  return state;
}

function useRuntimeValue(projectId: string, threadId: string, readProps: () => RunProps) {
  const cache = useQueryClient();
  const [session] = useState(() =>
    createRunSession({
      projectId,
      threadId,
      readProps,
      reread: () => {
        void cache.invalidateQueries({ queryKey: keys.messages(threadId) });
        void cache.invalidateQueries({ queryKey: keys.runs(threadId) });
      },
    }),
  );
  useEffect(() => {
    session.start();
    return session.close;
  }, [session]);
  useEffect(() => () => forgetChosen(threadId), [threadId]);
  const messages = useQuery(queries.messages(threadId));
  useEffect(() => {
    if (messages.data) session.mergeMessages(messages.data);
  }, [messages.data, session]);
  const state = useStateByFrame(session.store);
  const { conversation } = state;
  const readError = messages.error
    ? messages.error.message || "Unable to load conversation history"
    : null;
  return useMemo(
    () => ({
      threadId,
      items: conversation.items,
      chatReady: state.historyLoaded && state.connection === "ready",
      isRunning: state.admitting || conversation.activeRunId !== null,
      activeRunId: conversation.activeRunId,
      childRuns: conversation.childRuns,
      connectionError: state.connectionError ?? readError,
      runError: conversation.runError?.message ?? null,
      sendMessage: session.sendMessage,
      stopRun: session.stopRun,
      retryConnection: session.retryConnection,
      clearRunError: session.clearRunError,
    }),
    [threadId, conversation, state, readError, session],
  );
}

export type AgentRuntime = ReturnType<typeof useRuntimeValue>;

const RuntimeContext = createContext<AgentRuntime | null>(null);

// The run context of one shown thread; a new thread needs a new provider (key it by thread).
export function AgentRuntimeProvider({
  projectId,
  threadId,
  readProps,
  children,
}: {
  projectId: string;
  threadId: string;
  readProps: () => RunProps;
  children: ReactNode;
}) {
  const value = useRuntimeValue(projectId, threadId, readProps);
  return <RuntimeContext.Provider value={value}>{children}</RuntimeContext.Provider>;
}

export function useAgentRuntime(): AgentRuntime {
  const value = useContext(RuntimeContext);
  if (!value) throw new Error("useAgentRuntime must be used within an <AgentRuntimeProvider>");
  return value;
}
