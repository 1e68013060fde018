import { useQuery } from "@tanstack/react-query";
import { Check, ChevronRight, Code, Copy, ExternalLink, Eye, FileCode, X } from "lucide-react";
import { useEffect, useState } from "react";

import { queries } from "../api/queries";
import type { ProjectFileEntry } from "../api/contract";
import { useView, useViewStore, type WorkspaceLocation } from "../layout/viewStore";
import { Markdown } from "../messages/Markdown";
import { useKeyed } from "../state/keyedStore";
import { useEditorPrefs } from "../theme/editorPrefs";
import { fileIcon } from "../theme/fileIcons";
import { Badge } from "../ui/badge";
import { IconAction } from "../ui/IconAction";
import { CodeView } from "./CodeView";
import { openPreviewWindow, projectFileAddress } from "./previewAddress";
import { Split } from "./Split";

const rootOnly: ReadonlySet<string> = new Set([""]);

function Level({
  projectId,
  dir,
  level,
  expanded,
  toggle,
}: {
  projectId: string;
  dir: string;
  level: number;
  expanded: ReadonlySet<string>;
  toggle: (path: string) => void;
}) {
  const entries = useQuery(queries.projectFiles(projectId, dir));
  const selected = useView((s) => s.workspaceFile);
  const view = useViewStore();
  const { fileIcons } = useEditorPrefs();
  const indent = { paddingLeft: `${level * 0.75 + 0.5}rem` };
  if (entries.isPending)
    return (
      <p className="py-1 text-xs text-muted-foreground" style={indent}>
        Loading…
      </p>
    );
  if (entries.isError)
    return (
      <p className="py-1 text-xs text-muted-foreground" style={indent}>
        Unable to load folder
      </p>
    );
  if (entries.data.length === 0 && dir === "")
    return <p className="p-3 text-xs text-muted-foreground">No files found</p>;
  return entries.data.map((entry: ProjectFileEntry) => {
    const open = entry.type === "dir" && expanded.has(entry.path);
    const icon = fileIcon(entry.name, entry.type, open, fileIcons);
    return (
      <div key={entry.path}>
        <button
          type="button"
          title={entry.path}
          style={indent}
          aria-expanded={entry.type === "dir" ? open : undefined}
          aria-current={entry.type === "file" && entry.path === selected}
          onClick={() =>
            entry.type === "dir" ? toggle(entry.path) : view.setWorkspaceFile(entry.path)
          }
          className="flex w-full items-center gap-1.5 py-0.5 pr-2 text-left text-xs hover:bg-accent aria-[current=true]:bg-accent aria-[current=true]:text-foreground"
        >
          {entry.type === "dir" ? (
            <ChevronRight className={`size-3 shrink-0 ${open ? "rotate-90" : ""}`} />
          ) : (
            <span className="w-3 shrink-0" />
          )}
          <icon.icon className={`size-3.5 shrink-0 ${icon.className}`} />
          <span className="truncate">{entry.name}</span>
        </button>
        {open ? (
          <Level
            projectId={projectId}
            dir={entry.path}
            level={level + 1}
            expanded={expanded}
            toggle={toggle}
          />
        ) : null}
      </div>
    );
  });
}

function FileTree({ projectId }: { projectId: string }) {
  const [expanded, setExpanded] = useKeyed(`ws.files.expanded:${projectId}`, rootOnly);
  const toggle = (path: string) => {
    const next = new Set(expanded);
    if (!next.delete(path)) next.add(path);
    setExpanded(next);
  };
  return (
    <div className="min-h-0 flex-1 overflow-y-auto py-1" role="tree" aria-label="Project files">
      <Level projectId={projectId} dir="" level={0} expanded={expanded} toggle={toggle} />
    </div>
  );
}

const isMarkdown = (path: string) => /\.(md|markdown)$/i.test(path);
const isHtml = (path: string) => /\.html?$/i.test(path);

function CopyPath({ path }: { path: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <IconAction
      label="Copy file path"
      side="bottom"
      icon={copied ? <Check /> : <Copy />}
      onClick={() =>
        void navigator.clipboard.writeText(path).then(
          () => setCopied(true),
          () => undefined,
        )
      }
    />
  );
}

function FileViewer({ projectId, path }: { projectId: string; path: string }) {
  const view = useViewStore();
  const file = useQuery(queries.projectFile(projectId, path));
  const [source, setSource] = useKeyed(`ws.file.source:${projectId}:${path}`, false);
  const markdown = isMarkdown(path) && file.data?.binary !== true;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex shrink-0 items-center gap-1 border-b px-2 py-1 text-xs">
        <FileCode className="size-3.5 shrink-0 text-muted-foreground" />
        <span className="min-w-0 flex-1 truncate font-mono" title={path}>
          {path}
        </span>
        {file.data?.truncated ? <Badge tone="warning">Truncated</Badge> : null}
        {markdown ? (
          <IconAction
            label={source ? "View rendered markdown" : "View markdown source"}
            tip={source ? "View rendered" : "View source"}
            side="bottom"
            icon={source ? <Eye /> : <Code />}
            onClick={() => setSource(!source)}
          />
        ) : null}
        {isHtml(path) ? (
          <IconAction
            label="Open in prototype preview"
            side="bottom"
            icon={<ExternalLink />}
            onClick={() => openPreviewWindow(projectFileAddress(projectId, path))}
          />
        ) : null}
        <CopyPath path={path} />
        <IconAction
          label="Close file viewer"
          side="bottom"
          icon={<X />}
          onClick={() => view.setWorkspaceFile(null)}
        />
      </div>
      {file.isPending ? (
        <p className="p-3 text-sm text-muted-foreground">Loading file…</p>
      ) : file.isError ? (
        <p className="p-3 text-sm text-muted-foreground">Unable to load file</p>
      ) : file.data.binary ? (
        <p className="p-3 text-sm text-muted-foreground">Binary file not shown</p>
      ) : markdown && !source ? (
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
          <div className="kpw-doc kpw-markdown mx-auto max-w-prose">
            <Markdown text={file.data.content} />
          </div>
        </div>
      ) : (
        <CodeView key={path} path={path} text={file.data.content} />
      )}
    </div>
  );
}

// The project's files: the tree, and beside or under it the selected file.
export function FilesTab({
  projectId,
  location,
}: {
  projectId: string;
  location: WorkspaceLocation;
}) {
  const selected = useView((s) => s.workspaceFile);
  if (selected === null) return <FileTree projectId={projectId} />;
  const main = location === "main";
  return (
    <Split key={location} vertical={!main} first={main ? 26 : 40} min={[15, 30]}>
      <FileTree projectId={projectId} />
      <FileViewer projectId={projectId} path={selected} />
    </Split>
  );
}
