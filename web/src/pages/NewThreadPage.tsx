import { useQueryClient } from "@tanstack/react-query";
import { ArrowUp, Hammer, MessageCircle, PenTool } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";

import { changes } from "../api/changes";
import type { Project } from "../api/records";
import { ArtifactChips } from "../artifacts/ArtifactChips";
import { AttachArtifactsMenu } from "../artifacts/AttachArtifactsMenu";
import { useArtifactCandidates } from "../artifacts/useArtifactCandidates";
import { withAttachments } from "../composer/attachments";
import { AttachFilesButton } from "../composer/AttachFilesButton";
import { StagedFiles } from "../composer/StagedFiles";
import { attachmentsFallback, uploadStaged } from "../composer/uploadStaged";
import { useStagedFiles } from "../composer/useStagedFiles";
import { useView, useViewStore } from "../layout/viewStore";
import { RunControls } from "../runSettings/RunControls";
import { defaultSession, type RunSettings } from "../runSettings/session";
import { settingsForKind, threadKindOf, type StartKind as Kind } from "../runSettings/threadStart";
import { Button } from "../ui/button";
import { MainHeader } from "./MainHeader";

const kinds: ReadonlyArray<{ kind: Kind; title: string; description: string; icon: ReactNode }> = [
  {
    kind: "chat",
    title: "Chat",
    description: "Talk, brainstorm, research, and work through ideas",
    icon: <MessageCircle />,
  },
  {
    kind: "build",
    title: "Build",
    description: "Code, fix, and ship changes with agents or flows",
    icon: <Hammer />,
  },
  {
    kind: "product-design",
    title: "Product design",
    description: "Discover and design with the Specialist and Designer",
    icon: <PenTool />,
  },
];

const placeholders: Record<Kind, string> = {
  chat: "Ask anything…",
  build: "Describe a task…",
  "product-design": "Describe the product or feature…",
};

// Creates the thread, uploads the files into it, attaches the chosen artifacts and launches it
// with the first message; a thread made by a failed attempt is removed, and the draft stays.
function useStart(project: Project, kind: Kind, settings: RunSettings, artifactIds: string[]) {
  const cache = useQueryClient();
  const view = useViewStore();
  const venture = project.kind === "venture";
  return async (text: string, staged: ReturnType<typeof useStagedFiles>) => {
    const change = changes(cache);
    const threadKind = threadKindOf(kind, venture);
    const thread = await change.createThread(project.id, {
      kind: threadKind,
      flowId: threadKind === "product-design" ? null : settings.flowId,
      session: settings.session,
    });
    try {
      const prompt =
        staged.files.length > 0
          ? withAttachments(text, await uploadStaged(thread.id, staged.files))
          : text;
      if (threadKind === "build" && artifactIds.length > 0)
        await change.setThreadArtifacts(thread.id, artifactIds);
      view.launchThread(thread, prompt);
    } catch (error) {
      await change.deleteThread(project.id, thread.id).catch(() => null);
      throw error;
    }
  };
}

// The way into a new thread: what kind, the first message, its files and run settings.
export function NewThreadPage({
  project,
  expandTrigger,
}: {
  project: Project;
  expandTrigger: ReactNode;
}) {
  const venture = project.kind === "venture";
  const [kind, setKind] = useState<Kind>("build");
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [settings, setSettings] = useState<RunSettings>({
    flowId: null,
    session: venture ? { ...defaultSession(), role: "cofounder-agent" } : null,
  });
  const staged = useStagedFiles();
  const box = useRef<HTMLTextAreaElement>(null);
  const view = useViewStore();
  const persona = useView((s) => s.persona);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const build = !venture && kind === "build";
  const candidates = useArtifactCandidates(build ? project.id : null, null);
  const toggle = (id: string) =>
    setChosen((before) => {
      const next = new Set(before);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const start = useStart(
    project,
    kind,
    settings,
    build ? candidates.filter((a) => chosen.has(a.id)).map((a) => a.id) : [],
  );
  const canStart = !busy && !staged.uploading && text.trim() !== "";

  async function onStart() {
    const typed = text.trim();
    if (!typed || busy || staged.uploading) return;
    setBusy(true);
    staged.setErrors([]);
    try {
      await start(typed, staged);
    } catch (error) {
      staged.setErrors([
        error instanceof Error && error.message ? error.message : attachmentsFallback,
      ]);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="flex h-full flex-col">
      <MainHeader>{expandTrigger}</MainHeader>
      <main className="animate-kpw-in mx-auto flex w-full max-w-2xl flex-1 flex-col justify-center gap-5 px-6 pb-24">
        <h1 className="kpw-display text-2xl font-semibold">What are we doing in {project.name}?</h1>
        {project.kind === "code" ? (
          <div className="grid grid-cols-3 gap-2">
            {kinds.map((k) => (
              <button
                key={k.kind}
                type="button"
                aria-pressed={kind === k.kind}
                onClick={() => {
                  setKind(k.kind);
                  setSettings((before) => settingsForKind(k.kind, before));
                  box.current?.focus();
                }}
                className={`flex flex-col gap-1.5 rounded-xl border p-3 text-left transition-colors hover:bg-accent [&_svg]:size-4 ${kind === k.kind ? "border-[var(--kpw-intent-border)] bg-intent-soft" : "bg-card"}`}
              >
                <span className={kind === k.kind ? "text-intent-ink" : "text-muted-foreground"}>
                  {k.icon}
                </span>
                <span className="text-sm font-medium">{k.title}</span>
                <span className="text-xs text-muted-foreground">{k.description}</span>
              </button>
            ))}
          </div>
        ) : null}
        <div className="kpw-card-lift rounded-2xl border bg-card">
          {build ? (
            <ArtifactChips
              artifacts={candidates.filter((a) => chosen.has(a.id))}
              onRemove={toggle}
            />
          ) : null}
          <StagedFiles
            files={staged.files}
            errors={staged.errors}
            busy={busy || staged.uploading}
            onRemove={staged.remove}
          />
          <textarea
            ref={box}
            autoFocus
            rows={2}
            value={text}
            aria-label="First message"
            placeholder={
              venture ? "Describe your idea, customer, or decision…" : placeholders[kind]
            }
            className="block max-h-[180px] w-full resize-none bg-transparent px-3 pt-3 text-sm outline-none"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
              e.preventDefault();
              void onStart();
            }}
          />
          <div className="flex flex-wrap items-center gap-1 px-2 pb-2">
            <RunControls
              kind={venture ? "founder" : kind}
              settings={settings}
              onChange={setSettings}
              onOpenSettings={() => view.showScreen("settings")}
              onOpenFlows={() => view.showScreen("flows")}
              persona={persona}
              onPersona={view.setPersona}
              slot={
                <>
                  <AttachFilesButton onChoose={(e) => void staged.choose(e, busy)} />
                  {build ? (
                    <AttachArtifactsMenu
                      candidates={candidates}
                      attached={chosen}
                      onToggle={toggle}
                    />
                  ) : null}
                </>
              }
            />
            <span className="ml-auto" />
            <Button
              size="icon"
              className="rounded-full"
              aria-label="Start thread"
              disabled={!canStart}
              onClick={() => void onStart()}
            >
              <ArrowUp />
            </Button>
          </div>
        </div>
      </main>
    </div>
  );
}
