import type { Artifact, VentureDocument } from "../api/contract";

export interface Option {
  value: string;
  label: string;
}

// An unknown stored word: underscores as spaces, each word capitalised.
export const wordsOf = (value: string) =>
  value
    .split("_")
    .join(" ")
    .replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());

const labelIn = (options: readonly Option[], value: string) =>
  options.find((o) => o.value === value)?.label ?? wordsOf(value);

export const sourceTypes: readonly Option[] = [
  { value: "interview", label: "From an interview" },
  { value: "web", label: "From research" },
  { value: "local_document", label: "From your documents" },
  { value: "experiment", label: "From a test" },
  { value: "user_input", label: "You told us" },
  { value: "assumption", label: "Stated belief" },
];
export const sourceLabel = (value: string) => labelIn(sourceTypes, value);

export const docTypes: readonly Option[] = [
  { value: "transcript", label: "Transcript" },
  { value: "note", label: "Note" },
  { value: "research", label: "Research" },
  { value: "deck", label: "Deck" },
  { value: "data", label: "Data" },
];
export const docTypeLabel = (value: string) => labelIn(docTypes, value);

export const confidences = [
  {
    value: "high",
    label: "High",
    tip: "High — from a primary source or repeated observation.",
    tone: "bg-foreground/10 text-foreground",
  },
  {
    value: "medium",
    label: "Medium",
    tip: "Medium — a single source or an indirect signal.",
    tone: "bg-warning/15 text-warning",
  },
  {
    value: "low",
    label: "Low",
    tip: "Low — a guess or a weak, unconfirmed signal.",
    tone: "bg-muted text-muted-foreground",
  },
] as const;

export const assumptionStatuses = [
  { value: "untested", label: "Untested", tone: "text-muted-foreground" },
  { value: "testing", label: "Testing", tone: "text-warning" },
  { value: "validated", label: "Validated", tone: "text-success" },
  { value: "invalidated", label: "Invalidated", tone: "text-destructive" },
] as const;

export const experimentStatuses: readonly Option[] = [
  { value: "planned", label: "Planned" },
  { value: "running", label: "Running" },
  { value: "completed", label: "Done" },
  { value: "cancelled", label: "Dropped" },
];

export type SourceTarget =
  | { kind: "document"; id: string }
  | { kind: "artifact"; slug: string }
  | { kind: "web"; url: string };

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

// Where an evidence source leads: an imported document it names (title, path or file name), else
// an artifact (title or slug), else a web address.
export function sourceTarget(
  source: string,
  documents: readonly Pick<VentureDocument, "id" | "title" | "path">[],
  artifacts: readonly Pick<Artifact, "slug" | "title">[],
): SourceTarget | null {
  const key = source.trim().toLowerCase();
  if (key === "") return null;
  const lower = (s: string) => s.trim().toLowerCase();
  const document = documents.find(
    (d) => lower(d.title) === key || lower(d.path) === key || lower(fileName(d.path)) === key,
  );
  if (document) return { kind: "document", id: document.id };
  const artifact = artifacts.find((a) => lower(a.title) === key || lower(a.slug) === key);
  if (artifact) return { kind: "artifact", slug: artifact.slug };
  if (key.startsWith("http://") || key.startsWith("https://"))
    return { kind: "web", url: source.trim() };
  return null;
}
