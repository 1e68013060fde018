import { useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import {
  lazy,
  Suspense,
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";

import { toast } from "sonner";

import { changes } from "../api/changes";
import { keys } from "../api/keys";
import { queries } from "../api/queries";
import type { AgentRunState } from "../api/contract";
import type { Project, Thread } from "../api/records";
import { Composer } from "../composer/Composer";
import { ConnectProviderNote } from "../composer/ConnectProviderNote";
import type { NextStep } from "../composer/SuggestedStep";
import { useOutboxSend } from "../composer/useOutboxSend";
import { useHostActions } from "../layout/useHostActions";
import { useActiveProject, useThreadsQuery } from "../layout/viewData";
import { useView, useViewStore } from "../layout/viewStore";
import { ErrorBanner } from "../messages/ErrorBanner";
import { MessageBubble, StoppedReply, StreamingMessage } from "../messages/MessageBubble";
import { createArrivals } from "../messages/arrivals";
import { MessageList } from "../messages/MessageList";
import { useThreadArtifacts } from "../artifacts/useThreadArtifacts";
import { RunControls } from "../runSettings/RunControls";
import { asChat, type RunSettings } from "../runSettings/session";
import { composerPlaceholder, conversationKind } from "../runSettings/threadKind";
import { AgentRuntimeProvider, useAgentRuntime } from "../runs/AgentRuntime";
import { RunCard } from "../runs/RunCard";
import { StatusLine } from "../runs/StatusLine";
import { savedArtifacts } from "../runs/savedArtifacts";
import { childRunMap, threadRows, type ThreadRow } from "../runs/threadRows";
import { Button } from "../ui/button";
import { ThreadHeader } from "./ThreadHeader";

// The panel comes with its editor and diff view: loaded the first time it is shown.
const WorkspacePanel = lazy(() =>
  import("../workspace/WorkspacePanel").then((m) => ({ default: m.WorkspacePanel })),
);

// Mounted from the first time the panel opens, so closing it can slide it away.
function usePanelWanted(open: boolean): boolean {
  const [wanted, setWanted] = useState(open);
  if (open && !wanted) setWanted(true);
  return wanted;
}

// The first time a live run is seen complete, what it may have changed is read again; the
// artifacts it saved open the workspace panel on Artifacts. Its messages and runs are not among
// them: the run context read them again on the very event that completed it, and a second read
// of a long thread's history would repeat megabytes to the same answer.
function useRunEndRereads(thread: Thread, venture: boolean, completed: readonly AgentRunState[]) {
  const cache = useQueryClient();
  const view = useViewStore();
  const seen = useRef(new Set<string>());
  useEffect(() => {
    const fresh = completed.filter((run) => !seen.current.has(run.runId));
    if (fresh.length === 0) return;
    for (const run of fresh) seen.current.add(run.runId);
    const reread = (...queryKeys: QueryKey[]) => {
      for (const queryKey of queryKeys) void cache.invalidateQueries({ queryKey });
    };
    const project = thread.projectId;
    reread(keys.threadChanges(thread.id), keys.threadsOf(project));
    if (venture)
      reread(
        keys.ventureState(project),
        keys.evidence(project),
        keys.assumptions(project),
        keys.phaseGates(project),
        keys.ventureNextSteps(project),
        keys.pendingScorecardsOf(project),
      );
    const saved = fresh.flatMap(savedArtifacts);
    if (saved.length > 0) {
      reread(keys.artifacts(project));
      view.showWorkspace("design");
      // The last one opens when it is a prototype; any other leaves the gallery.
      const last = saved[saved.length - 1];
      view.setPrototypeSlug(last.kind === "prototype" ? last.slug : null);
    }
  }, [completed, cache, view, thread.id, thread.projectId, venture]);
}

// The project's first suggested next step, offered in an empty founder thread's composer; the
// next steps are read only for such a thread.
function useSuggestedStep(projectId: string, enabled: boolean): NextStep | null {
  const steps = useQuery(queries.ventureNextSteps(projectId, enabled)).data as
    NextStep[] | undefined;
  return enabled ? (steps?.[0] ?? null) : null;
}

function Conversation({
  thread,
  project,
  titleOf,
  settings,
  onSettings,
}: {
  thread: Thread;
  project: Project | null;
  titleOf: (threadId: string) => string | undefined;
  settings: RunSettings;
  onSettings: (next: RunSettings) => void;
}) {
  const runtime = useAgentRuntime();
  const view = useViewStore();
  const persona = useView((s) => s.persona);
  const outbox = useView((s) => s.outbox[thread.id]);
  const prefill = useView((s) => (s.prefill?.threadId === thread.id ? s.prefill.text : null));
  const runsData = useQuery(queries.runs(thread.id)).data;
  const runs = useMemo(() => runsData ?? [], [runsData]);
  const kind = conversationKind(thread);
  const artifacts = useThreadArtifacts(thread, kind === "build" || kind === "founder");
  const children = useMemo(() => childRunMap(runs, runtime.childRuns), [runs, runtime.childRuns]);
  const rows = useMemo(() => threadRows(runtime.items, runs), [runtime.items, runs]);
  const [arrivals] = useState(createArrivals);
  const ready = runtime.chatReady && runsData !== undefined;
  // The list mounts in a task after the one that merged the history and made the rows.
  const listShown = useDeferredValue(ready);
  useMemo(
    () =>
      arrivals.see(
        rows.map((r) => r.key),
        ready,
      ),
    [arrivals, rows, ready],
  );
  const completed = useMemo(
    () =>
      runtime.items.flatMap((i) =>
        i.type === "run" && i.status === "complete" && i.state ? [i.state] : [],
      ),
    [runtime.items],
  );
  useRunEndRereads(thread, project?.kind === "venture", completed);
  const [followSignal, setFollowSignal] = useState(0);
  const { sendMessage } = runtime;
  const send = useCallback(
    async (text: string, messageId?: string) => {
      setFollowSignal((n) => n + 1);
      await sendMessage(text, messageId);
    },
    [sendMessage],
  );
  const storedMessages = useQuery(queries.messages(thread.id)).data;
  const first = useOutboxSend({
    entry: outbox,
    stored: !!outbox && !!storedMessages?.some((m) => m.id === outbox.id),
    ready: runtime.chatReady,
    running: runtime.isRunning,
    send,
    onAdmitted: useCallback(
      (id: string) => {
        if (view.get().outbox[thread.id]?.id === id) view.dropOutbox(thread.id);
      },
      [view, thread.id],
    ),
  });

  const emptyFounder =
    thread.kind === "founder" && rows.length === 0 && !runtime.isRunning && !outbox;
  const suggestion = useSuggestedStep(
    thread.projectId,
    emptyFounder && ready && project?.kind === "venture",
  );

  const drawRow = (row: ThreadRow) => {
    if (row.type === "message") return <MessageBubble message={row.message} />;
    if (row.type === "streaming") return <StreamingMessage text={row.text} />;
    if (row.type === "stopped") return <StoppedReply text={row.text} />;
    const Draw = kind === "chat" ? StatusLine : RunCard;
    return <Draw run={row.run} status={row.status} children={children} />;
  };
  // The wrapper stays once the row has risen: dropping it would mount the row anew, and a long
  // reply would be drawn again from its text.
  const renderRow = (row: ThreadRow) => (
    <div
      className={arrivals.rises(row.key) ? "kpw-rise" : undefined}
      onAnimationEnd={(e) => e.target === e.currentTarget && arrivals.settled(row.key)}
    >
      {drawRow(row)}
    </div>
  );

  return (
    <>
      {/* Mounted once the history is in, so a long thread opens at its end. */}
      {ready && listShown ? (
        <MessageList rows={rows} renderRow={renderRow} followSignal={followSignal} />
      ) : (
        <div className="min-h-0 flex-1" />
      )}
      <ErrorBanner
        connectionError={runtime.connectionError}
        runError={runtime.runError}
        titleOf={titleOf}
        onRetry={runtime.retryConnection}
        onDismiss={runtime.clearRunError}
        onOpenSettings={view.showProviderSettings}
      />
      <Composer
        threadId={thread.id}
        placeholder={composerPlaceholder[kind]}
        inProgress={runtime.isRunning}
        chatReady={runtime.chatReady}
        onSend={send}
        onStop={() => void runtime.stopRun()}
        artifacts={artifacts}
        controls={(slot) => (
          <RunControls
            kind={kind}
            settings={settings}
            onChange={onSettings}
            onOpenSettings={() => view.showScreen("settings")}
            onOpenFlows={() => view.showScreen("flows")}
            persona={persona}
            onPersona={view.setPersona}
            slot={slot}
          />
        )}
        suggestion={suggestion}
        prefill={prefill}
        onPrefillUsed={view.prefillUsed}
        notice={
          <>
            {first.failure !== null ? (
              <div className="flex items-center gap-2 px-3 pt-2 text-xs text-destructive">
                The first message was not admitted. It is still saved locally.
                <Button size="sm" variant="outline" onClick={first.retry}>
                  Retry
                </Button>
              </div>
            ) : null}
            {emptyFounder ? <ConnectProviderNote projectId={thread.projectId} /> : null}
          </>
        }
      />
    </>
  );
}

export function ThreadView({
  thread,
  expandTrigger,
}: {
  thread: Thread;
  expandTrigger: ReactNode;
}) {
  const view = useViewStore();
  const cache = useQueryClient();
  const fromThread = () => ({ flowId: thread.flowId, session: thread.session });
  const [settings, setSettings] = useState<RunSettings>(fromThread);
  const [shownId, setShownId] = useState(thread.id);
  if (shownId !== thread.id) {
    setShownId(thread.id);
    setSettings(fromThread());
  }
  // The persona chosen for a thread's first message stays in force for it.
  useEffect(() => {
    if (!view.get().outbox[thread.id]) view.setPersona("auto");
  }, [view, thread.id]);
  // Applied at once, saved behind; a failed save keeps the local choice.
  const changeSettings = (change: RunSettings) => {
    const next = conversationKind(thread) === "chat" ? asChat(change, thread.session) : change;
    setSettings(next);
    changes(cache)
      .updateThread(thread.projectId, { id: thread.id, flowId: next.flowId, session: next.session })
      .catch((error: Error) => toast.error(error.message));
  };
  const latest = useRef({ thread, settings });
  useEffect(() => {
    latest.current = { thread, settings };
  }, [thread, settings]);
  const readProps = useCallback(
    () => ({
      ...latest.current.settings,
      persona: latest.current.thread.kind === "product-design" ? view.get().persona : null,
    }),
    [view],
  );
  // Read here rather than in the conversation, which mounts anew with each thread shown: each of
  // those mounts would read the whole thread list again once it is a few seconds old, megabytes
  // in a project of thousands of threads, which the sidebar's own reads keep fresh.
  const project = useActiveProject();
  const threads = useThreadsQuery().data;
  const titleOf = useCallback((id: string) => threads?.find((t) => t.id === id)?.title, [threads]);
  const actions = useHostActions();
  const workspaceOpen = useView((s) => s.workspaceOpen);
  const panelWanted = usePanelWanted(workspaceOpen);
  return (
    <div className="relative flex h-full">
      <div className="flex min-w-0 flex-1 flex-col">
        <ThreadHeader
          project={project}
          thread={thread}
          expandTrigger={expandTrigger}
          onRename={(title) =>
            actions.renameThread(thread, title).catch((error: Error) => toast.error(error.message))
          }
          workspaceOpen={workspaceOpen}
          onShowWorkspace={() => view.showWorkspace()}
        />
        <AgentRuntimeProvider
          key={thread.id}
          projectId={thread.projectId}
          threadId={thread.id}
          readProps={readProps}
        >
          <Conversation
            thread={thread}
            project={project}
            titleOf={titleOf}
            settings={settings}
            onSettings={changeSettings}
          />
        </AgentRuntimeProvider>
      </div>
      {panelWanted && project ? (
        <Suspense fallback={null}>
          <WorkspacePanel
            project={project}
            threadId={thread.id}
            folderId={thread.folderId}
            expandTrigger={expandTrigger}
          />
        </Suspense>
      ) : null}
    </div>
  );
}
