import type { AgentRunState } from "../api/contract";
import { errorLine } from "./runErrorText";
import type { ChildMap } from "./runFormat";

const toolLabels: ReadonlyArray<[readonly string[], string]> = [
  [["read", "read_file"], "Reading files"],
  [["grep", "search_files", "list_files"], "Searching the repository"],
  [["write", "write_file", "edit", "multiedit", "notebookedit"], "Updating files"],
  [["bash", "shell", "exec_command"], "Running a command"],
  [["web_search"], "Searching the web"],
  [["web_fetch", "fetch"], "Reading a web page"],
  [["create_artifact"], "Saving an artifact"],
  [["spawn_agent"], "Delegating work"],
];

// A tool line ("→ read_file …", "✓ grep …", "✗ bash …" for a failure) reads as what the agent
// does; others as they stand.
export function toolLabel(line: string): string {
  const match = /^[→✓✗]\s*([A-Za-z0-9_-]+)/u.exec(line.trim());
  if (!match) return line;
  const name = match[1].toLowerCase();
  return toolLabels.find(([names]) => names.includes(name))?.[1] ?? "Using tools";
}

function deepestRunning(run: AgentRunState, children: ChildMap): AgentRunState {
  let current = run;
  for (;;) {
    const running = (children.get(current.runId) ?? []).filter((c) => c.status === "running");
    const last = running.at(-1);
    if (!last) return current;
    current = last;
  }
}

// What a Chat thread's status line says about a run.
export function statusText(run: AgentRunState, children: ChildMap): string {
  if (run.status === "error") return run.error ? errorLine(run.error) : "The run failed";
  if (run.status === "cancelled") return "Stopped";
  const target = deepestRunning(run, children);
  const step =
    target.steps.find((s) => s.id === target.activeStepId) ??
    target.steps.filter((s) => s.status === "running").at(-1) ??
    target.steps.at(-1);
  const line = step?.logs.filter((l) => l.trim() !== "").at(-1);
  if (line) return toolLabel(line);
  return target.spawnLabel || step?.title || "Working";
}
