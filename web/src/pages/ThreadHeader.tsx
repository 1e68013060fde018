import { useQuery, useQueryClient } from "@tanstack/react-query";
import { PanelRightOpen } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

import { keys } from "../api/keys";
import { queries } from "../api/queries";
import type { GitState, Project, Thread } from "../api/records";
import { GitControl } from "../git/GitControl";
import { GitDialog } from "../git/GitDialog";
import { nextCompact } from "../git/gitStatus";
import { useProjectRunning } from "../runs/runningThreads";
import { IconAction } from "../ui/IconAction";
import { MainHeader } from "./MainHeader";
import { ThreadTitle } from "./ThreadTitle";

const gap = 8;

// Whether the git control must shrink to its icon: measured against the header's inner width,
// with the full-size control's width remembered from when it was last drawn full. The sizes
// come from a resize observer, which reads them after the page's own layout: measuring them
// while the thread view mounts would force a layout of everything it holds.
function useCompact(header: HTMLElement | null, control: HTMLElement | null) {
  const [compact, setCompact] = useState(false);
  const drawnCompact = useRef(compact);
  useLayoutEffect(() => {
    drawnCompact.current = compact;
  }, [compact]);
  const sizes = useRef({ inner: 0, full: 0 });
  useLayoutEffect(() => {
    if (!header) return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        if (entry.target === header) sizes.current.inner = entry.contentRect.width;
        else if (!drawnCompact.current) sizes.current.full = entry.borderBoxSize[0].inlineSize;
      }
      const room = sizes.current.inner - sizes.current.full - gap;
      // Before the frame is painted, so a narrow header never shows the full control.
      flushSync(() => setCompact((now) => nextCompact(now, room)));
    });
    observer.observe(header);
    if (control) observer.observe(control);
    return () => observer.disconnect();
  }, [header, control]);
  return compact;
}

export function ThreadHeader({
  project,
  thread,
  expandTrigger,
  onRename,
  workspaceOpen,
  onShowWorkspace,
}: {
  project: Project | null;
  thread: Thread;
  expandTrigger: ReactNode;
  onRename: (title: string) => Promise<unknown>;
  workspaceOpen: boolean;
  onShowWorkspace: () => void;
}) {
  const hasRepo = !!project?.repoPath?.trim();
  const cache = useQueryClient();
  const statusQuery = useQuery({ ...queries.gitStatus(project?.id), enabled: hasRepo });
  const status = statusQuery.data as GitState | undefined;
  const [gitOpen, setGitOpen] = useState(false);
  const blocked = useProjectRunning(project?.id ?? null);
  const [header, setHeader] = useState<HTMLElement | null>(null);
  const [control, setControl] = useState<HTMLButtonElement | null>(null);
  const compact = useCompact(header, control);
  return (
    <MainHeader ref={setHeader}>
      {expandTrigger}
      <ThreadTitle key={thread.id} title={thread.title} onRename={onRename} />
      <span className="flex-1" />
      {hasRepo && status?.isGit ? (
        <>
          <GitControl
            ref={setControl}
            status={status}
            blocked={blocked}
            compact={compact}
            onOpen={() => {
              setGitOpen(true);
              void statusQuery.refetch();
              // The dialog reads the pull request afresh too, when it shows one.
              void cache.invalidateQueries({ queryKey: keys.pullRequest(project?.id) });
            }}
          />
          <GitDialog
            open={gitOpen}
            onOpenChange={setGitOpen}
            projectId={project?.id ?? ""}
            projectName={project?.name ?? ""}
            thread={thread}
            status={status}
            blocked={blocked}
            // Read only while the dialog shows it: the header would otherwise be drawn again at
            // each 30-second poll's start and end.
            reading={gitOpen && statusQuery.isFetching}
          />
        </>
      ) : null}
      {workspaceOpen ? null : (
        <IconAction
          label="Show workspace panel"
          tip="Show workspace"
          side="bottom"
          icon={<PanelRightOpen />}
          onClick={onShowWorkspace}
        />
      )}
    </MainHeader>
  );
}
